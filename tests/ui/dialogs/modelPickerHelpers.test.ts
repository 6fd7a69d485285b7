import { describe, expect, it } from "vitest";
import {
  formatContextWindow,
  providerIconPath,
  sortPickerModels,
  stepListIndex,
  toggleFavoriteModel,
  usablePickerModels,
  type PickerModel,
} from "../../../ui/dialogs/modelPickerHelpers";

const model = (id: string, label = id, provider = "openai"): PickerModel => ({ id, label, provider });
const labels = (models: PickerModel[]) => models.map((entry) => entry.label);

describe("sortPickerModels", () => {
  it("finds the query in label, id or provider, case-insensitively; blank queries keep everything", () => {
    const models = [model("m1", "gpt-4o", "x"), model("m2", "Other", "openai-gpt"), model("my-gpt-clone", "Third", "y"), model("m4", "Unrelated", "z")];
    expect(labels(sortPickerModels(models, [], "GPT"))).toEqual(["gpt-4o", "Other", "Third"]);
    expect(sortPickerModels(models, [], "   ")).toHaveLength(4);
  });

  it("puts favourites first in their order (a repeated id at its last place), the rest by label", () => {
    const models = [model("a"), model("b"), model("c"), model("d")];
    expect(labels(sortPickerModels(models, ["b", "a"], ""))).toEqual(["b", "a", "c", "d"]);
    expect(labels(sortPickerModels(models, ["b", "gone", "a"], ""))).toEqual(["b", "a", "c", "d"]);
    expect(labels(sortPickerModels(models, ["c", "d", "c"], ""))).toEqual(["d", "c", "a", "b"]);
  });

  it("orders labels by the Russian collation, not by code points", () => {
    const models = ["beta", "Beta", "2x", "alpha", "10x", "Alpha", "яблоко", "_under"].map((label) => model(label));
    expect(labels(sortPickerModels(models, [], ""))).toEqual(["_under", "10x", "2x", "яблоко", "alpha", "Alpha", "beta", "Beta"]);
  });

  it("keeps the owner's order for entries that compare equal and leaves its inputs alone", () => {
    const models = [model("same", "Same", "p1"), model("same", "Same", "p2")];
    const favorites = ["same"];
    const sorted = sortPickerModels(models, favorites, "");
    expect(sorted.map((entry) => entry.provider)).toEqual(["p1", "p2"]);
    expect(sorted).not.toBe(models);
    expect(models.map((entry) => entry.provider)).toEqual(["p1", "p2"]);
  });
});

describe("toggleFavoriteModel", () => {
  it.each([
    { favorites: ["a", "b"], id: "c", next: ["a", "b", "c"], flags: [true, false, false] },
    { favorites: ["a", "b", "a"], id: "a", next: ["b"], flags: [false, true, false] },
    { favorites: ["a", "b", "c", "d", "e", "f"], id: "g", next: ["a", "b", "c", "d", "e", "f"], flags: [false, false, true] },
    { favorites: ["a", "b", "c", "d", "e", "f"], id: "c", next: ["a", "b", "d", "e", "f"], flags: [false, true, false] },
    { favorites: ["a", "a", "b"], id: "c", next: ["a", "b", "c"], flags: [true, false, false] },
  ])("$favorites toggling $id", ({ favorites, id, next, flags }) => {
    const result = toggleFavoriteModel(favorites, id);
    expect(result.nextFavorites).toEqual(next);
    expect([result.added, result.removed, result.limitReached]).toEqual(flags);
  });

  it("takes another limit", () => {
    expect(toggleFavoriteModel(["a"], "b", 1).limitReached).toBe(true);
  });
});

describe("stepListIndex", () => {
  it.each([
    [0, 3, "down", 1],
    [2, 3, "down", 0],
    [0, 3, "up", 2],
    [1, 3, "up", 0],
    [-1, 3, "down", 0],
    [-1, 3, "up", 0],
    [3, 3, "up", 0],
    [7, 3, "down", 0],
    [0, 0, "down", -1],
    [-1, -2, "up", -1],
  ] as const)("(%i, %i, %s) -> %i", (index, count, direction, expected) => {
    expect(stepListIndex(index, count, direction)).toBe(expected);
  });
});

describe("formatContextWindow", () => {
  it.each([
    [128_000, "128K"],
    [32_768, "33K"],
    [131_072, "131K"],
    [200_000, "200K"],
    [999_999, "1000K"],
    [1_000_000, "1M"],
    [1_048_576, "1.0M"],
    [1_500_000, "1.5M"],
    [2_000_000, "2M"],
    [400, "0K"],
    [500, "1K"],
    [0, undefined],
    [-5, undefined],
    [undefined, undefined],
  ])("%s tokens -> %s", (tokens, text) => {
    expect(formatContextWindow(tokens)).toBe(text);
  });
});

describe("providerIconPath", () => {
  it.each([
    ["OpenAI", "openai"],
    ["azure-openai", "openai"],
    ["codex-cli", "openai"],
    [" Claude ", "claude"],
    ["claude-code", "anthropic"],
    ["Google Vertex", "gemini"],
    ["dashscope", "qwen"],
    ["DeepSeek", "deepseek"],
    ["my-ollama", "ollama"],
    ["vllm", "vllm"],
    ["MiniMax", "minimax"],
    ["My Cloud!", "mycloud"],
    ["", "openai"],
    ["!!!", "openai"],
  ])("%j -> %s.png", (provider, id) => {
    expect(providerIconPath(provider)).toBe(`/assets/providers/${id}.png`);
  });
});

describe("usablePickerModels", () => {
  it("leaves out entries whose id, label or provider is not text", () => {
    const entries: unknown[] = [
      model("ok"),
      { id: 5, label: "n", provider: "p" },
      { id: "x", provider: "p" },
      { id: "y", label: "Y", provider: null },
      null,
      "text",
      { id: "", label: "", provider: "" },
    ];
    expect(usablePickerModels(entries).map((entry) => entry.id)).toEqual(["ok", ""]);
  });
});
