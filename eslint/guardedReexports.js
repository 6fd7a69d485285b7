// A lint rule for the state code: a module the screens may not import (the agent pool, an agent's
// connection, the host's raw bridge) is not handed on to them by a state module either. It refuses
// `export … from` and `export * from` such a module, and a name imported from one and exported again
// (`import { X } from …; export { X }`, `export default X`), but the names a guard leaves open.
// Each guard is `{ source, open?, typesOpen? }`: the module path's pattern, the pattern of the names
// that may pass, and whether type-only exports may. A relative path is read from the file's folder,
// so `./agentPool` beside the pool is the pool.
import { dirname, resolve } from "node:path";

function nameOf(node) {
  return node.type === "Identifier" ? node.name : String(node.value);
}

export const guardedReexports = {
  meta: {
    type: "problem",
    docs: { description: "refuses handing on a module the screens may not import" },
    messages: { handedOn: "state code never hands on the pool, an agent's connection or the host's bridge: the screens would reach them through it." },
    schema: [
      {
        type: "array",
        items: {
          type: "object",
          properties: { source: { type: "string" }, open: { type: "string" }, typesOpen: { type: "boolean" } },
          required: ["source"],
          additionalProperties: false,
        },
      },
    ],
  },
  create(context) {
    const guards = (context.options[0] ?? []).map((guard) => ({
      source: new RegExp(guard.source, "u"),
      open: guard.open === undefined ? undefined : new RegExp(guard.open, "u"),
      typesOpen: guard.typesOpen === true,
    }));
    const folder = dirname(context.filename);
    const guardOf = (path) => {
      const whole = path.startsWith(".") ? resolve(folder, path) : path;
      return guards.find((guard) => guard.source.test(whole));
    };
    const passes = (guard, name, typeOnly) => (typeOnly && guard.typesOpen) || (guard.open?.test(name) ?? false);
    // Imports are hoisted, so an export may come before the import it hands on: both are read first.
    const imported = new Map();
    const exported = [];
    return {
      ImportDeclaration(node) {
        const guard = guardOf(node.source.value);
        if (!guard) return;
        for (const specifier of node.specifiers) {
          const typeOnly = node.importKind === "type" || specifier.importKind === "type";
          const name = specifier.type === "ImportSpecifier" ? nameOf(specifier.imported) : "";
          if (!passes(guard, name, typeOnly)) imported.set(specifier.local.name, specifier);
        }
      },
      ExportAllDeclaration(node) {
        const guard = guardOf(node.source.value);
        if (guard && !passes(guard, "", node.exportKind === "type")) context.report({ node, messageId: "handedOn" });
      },
      ExportNamedDeclaration(node) {
        const guard = node.source ? guardOf(node.source.value) : undefined;
        for (const specifier of node.specifiers) {
          const typeOnly = node.exportKind === "type" || specifier.exportKind === "type";
          if (!node.source) exported.push({ node: specifier, name: nameOf(specifier.local) });
          else if (guard && !passes(guard, nameOf(specifier.local), typeOnly)) context.report({ node: specifier, messageId: "handedOn" });
        }
      },
      ExportDefaultDeclaration(node) {
        if (node.declaration.type === "Identifier") exported.push({ node, name: node.declaration.name });
      },
      "Program:exit"() {
        for (const { node, name } of exported) if (imported.has(name)) context.report({ node, messageId: "handedOn" });
      },
    };
  },
};
