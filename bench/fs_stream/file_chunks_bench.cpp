// read_file_chunk and write_file_chunk on 8 MiB chunks through the dispatcher (JSON arguments in,
// JSON answer out, base64 both ways), against the least any such call must do: a plain read and a
// base64 encoding of the same bytes, a base64 decoding and a plain write. The goal is the
// dispatcher within 3 times the plain figure. The dispatcher's 6 MiB figures are what
// bench/ui/fileBridge.mjs sets the real bridge against; its 4 KiB read is what a call costs
// besides its bytes (the link-free open included).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/base64.h"
#include "lib/command_bindings.h"
#include "lib/dispatcher.h"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kChunk = 8 * 1024 * 1024;

// One temporary folder and one 8 MiB content, raw and encoded, shared by the four benchmarks, so
// the dispatcher and the plain figures handle the same bytes.
struct Fixture {
  fs::path data;
  std::string content;
  std::string base64;

  Fixture() {
    // mkdtemp replaces the X's in place and creates the folder, hence a writable string and not a
    // literal.
    std::string pattern = (fs::temp_directory_path() / "orv-bench-XXXXXX").string();
    data = ::mkdtemp(pattern.data());
    content.resize(kChunk);
    // Repeatable, varied bytes without a random generator: i = 1 gives 324027, whose low byte is
    // 187; i = 2 gives 648055, low byte 119.
    for (std::size_t i = 0; i < kChunk; ++i) content[i] = static_cast<char>((i * 2654435761u) >> 13);
    base64 = orv::encode_base64(content);
    fs::create_directories(data / "orv-archive");
    // Both read benchmarks read this file, so it must exist before their loops start.
    const int fd = ::open((data / "orv-archive/read.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    (void)!::write(fd, content.data(), content.size());
    ::close(fd);
  }
  ~Fixture() { fs::remove_all(data); }
};

// Built at the first call, which each benchmark makes before its loop, so the set-up is not timed;
// the destructor removes the folder at exit.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// The runner passed in executes a task at once on the calling thread. `call` depends on that: it
// reads the reply as soon as dispatch_command returns.
orv::CommandDispatcher make_dispatcher() {
  orv::HostServices host;
  host.dataFolder = fixture().data;
  return orv::CommandDispatcher(std::make_shared<const orv::CommandBodies>(orv::bind_command_bodies(host)),
                                [](std::function<void()> task) { task(); });
}

void call(const orv::CommandDispatcher& dispatcher, std::string_view name, const std::string& args,
          benchmark::State& state) {
  // Parsed anew on each call, so the cost of reading the JSON arguments is part of the figure.
  auto payload = orv::parse_command_payload(args);
  orv::CommandReply reply;
  dispatcher.dispatch_command(name, std::move(payload).value(), [&](orv::CommandReply r) { reply = std::move(r); });
  // A refused command marks the benchmark as failed, so the time of an error answer does not pass
  // for a result.
  if (!reply.ok) state.SkipWithError(reply.text.c_str());
  benchmark::DoNotOptimize(reply.text.data());
}

// The chunk's length is the benchmark's argument.
void ReadFileChunk_Dispatcher(benchmark::State& state) {
  const auto dispatcher = make_dispatcher();
  const auto length = static_cast<std::size_t>(state.range(0));
  const std::string args = R"({"path":"orv-archive/read.bin","offset":0,"length":)" + std::to_string(length) + "}";
  for (auto _ : state) call(dispatcher, "read_file_chunk", args, state);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}

void WriteFileChunk_Dispatcher(benchmark::State& state) {
  const auto dispatcher = make_dispatcher();
  const auto length = static_cast<std::size_t>(state.range(0));
  // The argument is encoded once, outside the loop; the timed part has to parse and decode it but
  // not to make it.
  const std::string args = R"({"path":"orv-archive/write.bin","offset":0,"dataBase64":")" +
                           orv::encode_base64(std::string_view(fixture().content).substr(0, length)) +
                           R"(","truncate":true})";
  for (auto _ : state) call(dispatcher, "write_file_chunk", args, state);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}

void ReadAndEncode_Plain(benchmark::State& state) {
  // One buffer serves all passes, so its allocation is not timed, while the encoded text is
  // allocated anew in each pass.
  std::string buffer(kChunk, '\0');
  const fs::path path = fixture().data / "orv-archive/read.bin";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t filled = 0;
    // pread may return less than asked for, so the loop goes on from `filled`; end of file (0) or
    // an error (-1) stops it.
    while (filled < kChunk) {
      const ssize_t n = ::pread(fd, buffer.data() + filled, kChunk - filled, static_cast<off_t>(filled));
      if (n <= 0) break;
      filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    const std::string text = orv::encode_base64(buffer);
    benchmark::DoNotOptimize(text.data());
  }
  // Raw bytes are counted, not base64 symbols, as in the other three, so the rates compare
  // directly: 8388608 bytes here become 11184812 symbols.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

void DecodeAndWrite_Plain(benchmark::State& state) {
  const fs::path path = fixture().data / "orv-archive/plain.bin";
  for (auto _ : state) {
    const auto bytes = orv::decode_base64(fixture().base64).value();
    const auto* content = reinterpret_cast<const char*>(bytes.data());
    // O_TRUNC empties the file left by the previous pass, so each pass writes it from nothing.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::size_t written = 0;
    while (written < kChunk) {
      const ssize_t n = ::pwrite(fd, content + written, kChunk - written, static_cast<off_t>(written));
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

// The plain versions handle the full 8 MiB, so their times compare with the kChunk rows; set other
// lengths against them by rate.
BENCHMARK(ReadFileChunk_Dispatcher)->Arg(4096)->Arg(6 << 20)->Arg(kChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadAndEncode_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteFileChunk_Dispatcher)->Arg(6 << 20)->Arg(kChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeAndWrite_Plain)->Unit(benchmark::kMillisecond);

}  // namespace
