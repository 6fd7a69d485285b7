// Idle cost of the program against the bare page engine: starts the built executable on a fresh
// home with nothing paired, and a bare WebKitGTK window (the engine's MiniBrowser) showing a still
// page, each under its own display and session bus, one after the other for PAIRS pairs, and counts
// the CPU clock ticks (user + system) their processes (host or browser, web and network processes)
// used in SECONDS seconds at rest, from WARM seconds after the start (the start itself is the
// start-up benchmark's). Prints each pair, then the medians and ranges, and with
// --threads the busiest threads of the last run of each.
// The engine's web process reads its whole memory map every half minute (the program's too), so
// a window of a multiple of 30 s counts the same number of those reads in every run; a window of a
// few seconds counts one or none depending on where it falls.
// With --same-home each side keeps one home for all its runs, started once unmeasured first: a
// person's later starts, with the caches the first one filled (Mesa's compiled shaders among them).
// Usage: node bench/idle/idleCpu.mjs [PAIRS=5] [SECONDS=60] [WARM=15] [--threads] [--same-home]
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const root = resolve(import.meta.dirname, "..", "..");
const buildDir = resolve(root, process.env.ORV_BUILD_DIR ?? "build");
const MINIBROWSER = process.env.ORV_MINIBROWSER ?? "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const args = process.argv.slice(2).filter((a) => !a.startsWith("--"));
const PAIRS = Number(args[0] ?? 5);
const SECONDS = Number(args[1] ?? 60);
const WARM = Number(args[2] ?? 15);
const THREADS = process.argv.includes("--threads");
const SAME_HOME = process.argv.includes("--same-home");
const homes = { program: null, bare: null };
/** The processes counted: the host or the browser, and the engine's helper processes. */
const COUNTED = new Set(["orv-desktop", "MiniBrowser", "WebKitWebProces", "WebKitNetworkPr", "WebKitGPUProces"]);

function stat(path) {
  const text = readFileSync(path, "utf8");
  const close = text.lastIndexOf(")");
  const comm = text.slice(text.indexOf("(") + 1, close);
  const fields = text.slice(close + 2).split(" ");
  return { comm, ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) };
}

/** Every process below `rootPid`, by pid. */
function tree(rootPid) {
  const all = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      all.set(Number(name), stat(`/proc/${name}/stat`));
    } catch {
      // ended meanwhile
    }
  }
  const inside = new Set([rootPid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, { ppid }] of all) {
      if (inside.has(ppid) && !inside.has(pid)) {
        inside.add(pid);
        grew = true;
      }
    }
  }
  return [...inside].filter((pid) => all.has(pid)).map((pid) => ({ pid, ...all.get(pid) }));
}

function threads(pid, comm) {
  const rows = [];
  try {
    for (const tid of readdirSync(`/proc/${pid}/task`)) {
      const t = stat(`/proc/${pid}/task/${tid}/stat`);
      rows.push({ tid: Number(tid), name: `${comm}/${t.comm}`, ticks: t.ticks });
    }
  } catch {
    // ended meanwhile
  }
  return rows;
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function measure(kind) {
  const home = (SAME_HOME ? homes[kind] : null) ?? mkdtempSync(join(tmpdir(), "orv-idle-"));
  const env = {
    ...process.env,
    HOME: join(home, "home"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    NO_AT_BRIDGE: "1",
  };
  const page = join(home, "still.html");
  writeFileSync(
    page,
    "<!doctype html><title>still</title><body style='background:#15161b;color:#ddd;font:14px sans-serif'><h2>Пока ни одного агента</h2></body>",
  );
  const command = kind === "program" ? [join(buildDir, "src/orv-desktop")] : [MINIBROWSER, `file://${page}`];
  const session = spawn(join(root, "tests/with-session.sh"), command, { env, detached: true, stdio: "ignore" });
  await sleep(WARM * 1000);
  const before = new Map(
    tree(session.pid)
      .filter((p) => COUNTED.has(p.comm))
      .map((p) => [p.pid, p]),
  );
  const threadsBefore = new Map([...before.values()].flatMap((p) => threads(p.pid, p.comm)).map((t) => [t.tid, t.ticks]));
  await sleep(SECONDS * 1000);
  const counted = tree(session.pid)
    .filter((p) => COUNTED.has(p.comm))
    .map((p) => ({ ...p, ticks: p.ticks - (before.get(p.pid)?.ticks ?? 0) }));
  const ticks = counted.reduce((sum, p) => sum + p.ticks, 0);
  const busiest = THREADS
    ? counted
        .flatMap((p) => threads(p.pid, p.comm))
        .map((t) => ({ ...t, ticks: t.ticks - (threadsBefore.get(t.tid) ?? 0) }))
        .sort((a, b) => b.ticks - a.ticks)
        .slice(0, 12)
    : [];
  try {
    process.kill(-session.pid, "SIGTERM");
  } catch {
    // already gone
  }
  await sleep(1500);
  try {
    process.kill(-session.pid, "SIGKILL");
  } catch {
    // already gone
  }
  if (SAME_HOME) homes[kind] = home;
  else rmSync(home, { recursive: true, force: true });
  return { ticks, processes: counted.map((p) => `${p.comm}:${p.ticks}`).join(" "), busiest };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const ours = [];
const bare = [];
console.log(
  `idle CPU over ${SECONDS} s from ${WARM} s after the start, clock ticks (${PAIRS} pairs${SAME_HOME ? ", each side on one home" : ""}); load ${load()}`,
);
if (SAME_HOME) for (const kind of ["program", "bare"]) await measure(kind);
for (let pair = 0; pair < PAIRS; pair += 1) {
  const program = await measure("program");
  const engine = await measure("bare");
  ours.push(program.ticks);
  bare.push(engine.ticks);
  console.log(`pair ${pair + 1}: program ${program.ticks} (${program.processes})   bare ${engine.ticks} (${engine.processes})`);
  if (THREADS && pair === PAIRS - 1) {
    for (const [name, run] of [
      ["program", program],
      ["bare", engine],
    ])
      console.log(`${name}: ${run.busiest.map((t) => `${t.name} ${t.ticks}`).join(", ")}`);
  }
}
const ratios = ours.map((t, i) => t / Math.max(1, bare[i]));
console.log(
  `program ${median(ours)} [${Math.min(...ours)}–${Math.max(...ours)}]  bare ${median(bare)} [${Math.min(...bare)}–${Math.max(...bare)}]  ratio ${median(ratios).toFixed(2)}×; load ${load()}`,
);
if (SAME_HOME) for (const home of Object.values(homes)) rmSync(home, { recursive: true, force: true });
