import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";
import { frameMemberCasts } from "./eslint/frameMemberCasts.js";
import { guardedReexports } from "./eslint/guardedReexports.js";

// Dependencies point one way: app -> screens (workspace, dialogs) -> state -> connection. The
// screens share the icons, hooks and lists of the kit, which imports nothing of ours but itself, and
// a dialog never imports the workspace.
// Protocol and state code never touches React; only the crypto module reaches the primitives.
const react = { group: ["react", "react-dom", "react/*", "react-dom/*"] };
const noble = { group: ["@noble/*"], message: "only ui/connection/crypto/crypto.ts reaches the primitives." };
const screens = ["**/workspace/**", "**/dialogs/**"];
const app = ["**/app/**"];
const sources = (folder) => [`ui/${folder}/**/*.ts`, `ui/${folder}/**/*.tsx`];
const CRYPTO_MODULE = "ui/connection/crypto/crypto.ts";

/** One rule per area: a later entry for the same file replaces the patterns of an earlier one. */
function layer(files, patterns, ignores = []) {
  return { files, ignores, rules: { "no-restricted-imports": ["error", { patterns }] } };
}

const connection = [
  { ...react, message: "connection code has no React." },
  { group: ["**/state/**", ...screens, ...app], message: "connection code depends on nothing above it." },
];
const state = [
  { ...react, message: "state code has no React." },
  { group: [...screens, ...app], message: "state code never imports screens or the app." },
];
const screenRules = [{ group: app, message: "screens never import the app." }];
const dialogRules = [...screenRules, { group: ["**/workspace/**"], message: "dialogs never import the workspace; shared widgets live in ui/kit." }];
const kit = [{ group: ["**/connection/**", "**/state/**", ...screens, ...app], message: "the kit imports only itself, React and packages." }];
// The host's context is the kit's one tie to the state: it is typed by the host's interface.
const KIT_HOST_CONTEXT = "ui/kit/hostContext.ts";
const kitHostContext = [{ ...kit[0], group: [...kit[0].group, "!**/state/host/", "**/state/host/*", "!**/state/host/nativeBridge"] }];

// ---- Screens read the snapshot --------------------------------------------------------------
// The React side (app, workspace, dialogs) draws the controller's snapshot and acts through the
// controller's methods: it never imports the agent pool, its slots or the controller's test seam,
// nor reaches a `pool` member; and it never holds an agent's connection: not by import (the
// `AgentConnection` type, the socket, live-call and transfer modules, the WebSocket factory), not by
// opening a WebSocket of its own, and not by the controller's `socket` or a `connectionOf`, however
// written (a member, a computed member by a written name or a template without holes, a name taken
// apart, an indexed type). So the controller is the only write path. Kept apart from the import
// layers above (which own `no-restricted-imports`) so neither replaces the other's options. A module
// is matched by its path with any ending (`.ts`, `.js`, a query) and any run of slashes between its
// folders, and a screen loads a module later only by a path written out, so the path can be read;
// nor does a state module hand one of these modules on (`state/no-guarded-reexports`).
/** A module path pattern: the folders and name `body` matches, with any file ending or query after it. */
const modulePath = (body) => new RegExp(`(^|\\/)${body.replaceAll("\\/", "\\/+")}([.?#].*)?$`, "u");
/** The pattern as the text a selector holds. */
const selectorText = (pattern) => `/${pattern.source}/`;
const POOL_PATH = modulePath("state\\/(.+\\/)?(agentPool|agentSlot|controllerInternals)");
const POOL_MODULE = selectorText(POOL_PATH);
const SNAPSHOT_ONLY = "screens read the controller's snapshot and call its methods, never the agent pool.";
const CONNECTION_PATH = modulePath(
  "connection\\/((.+\\/)?(agentConnection|orvSocket|activeSocket)|(socket|live|transfers)\\/.+|platform\\/(webSocket|detachSocket))",
);
const CONNECTION_MODULE = selectorText(CONNECTION_PATH);
const CONTROLLER_ONLY = "screens reach the agents through the controller's methods, never an agent's connection.";
// The host, likewise, through one interface (`NativeBridge`, ui/state/host/nativeBridge.ts), never the
// raw bridge, and by one typed call: `call`, wrapped in `orFallback` where an answer that never fails
// serves, never a second call of another style (the former never-failing call, the free rejecting
// call). The page makes the window's one host beside its controller (ui/app/pageSingletons.ts, the
// one module exempt); screens take it from their window (`useHost()`) or as a parameter, and import
// of that module only its types and the helpers that reach no host (`orFallback`, `rejectionText`).
// The page's window has one message handler to the host, and only the raw bridge posts to it.
const RAW_HOST_PATH = modulePath("state\\/host\\/hostBridge");
const RAW_HOST_BRIDGE = selectorText(RAW_HOST_PATH);
const HOST_INTERFACE_PATH = modulePath("state\\/host\\/nativeBridge");
const HOST_INTERFACE = selectorText(HOST_INTERFACE_PATH);
const HOST_HELPER_NAMES = /^(orFallback|rejectionText)$/u;
const HOST_HELPERS = selectorText(HOST_HELPER_NAMES);
const ONE_HOST_DOOR = "screens reach the host through ui/state/host/nativeBridge.ts, never the raw bridge.";
const WINDOW_HOST =
  "screens take the window's host (`useHost()`, or as a parameter), never one of their own: of its module only the types, `orFallback` and `rejectionText`.";
const ONE_HOST_CALL = "screens call the host by its one typed call (`call` of the window's `NativeBridge`, in `orFallback` for a fallback).";
const PAGE_SINGLETONS = "ui/app/pageSingletons.ts";
/** The selectors of every way to reach the members `names` (a regular expression's text). */
function membersNamed(names) {
  return [
    `MemberExpression[property.name=/^(${names})$/]`,
    `MemberExpression[computed=true][property.value=/^(${names})$/]`,
    `MemberExpression[computed=true][property.type='TemplateLiteral'][property.expressions.length=0][property.quasis.0.value.cooked=/^(${names})$/]`,
    `ObjectPattern > Property[key.name=/^(${names})$/]`,
    `ObjectPattern > Property[key.value=/^(${names})$/]`,
    `ObjectPattern > Property[key.type='TemplateLiteral'][key.expressions.length=0][key.quasis.0.value.cooked=/^(${names})$/]`,
    `TSIndexedAccessType[indexType.literal.value=/^(${names})$/]`,
  ].join(", ");
}
function modulesMatching(pattern) {
  return [
    `ImportDeclaration[source.value=${pattern}]`,
    `ExportNamedDeclaration[source.value=${pattern}]`,
    `ExportAllDeclaration[source.value=${pattern}]`,
    `ImportExpression[source.value=${pattern}]`,
  ].join(", ");
}
/** The selectors of every way to take a value of the modules `pattern` matches, but for the names `allowed`. */
function valuesOf(pattern, allowed) {
  return [
    `ImportDeclaration[importKind!='type'][source.value=${pattern}] > ImportSpecifier[importKind!='type'][imported.name!=${allowed}]`,
    `ImportDeclaration[source.value=${pattern}] > ImportDefaultSpecifier`,
    `ImportDeclaration[importKind!='type'][source.value=${pattern}] > ImportNamespaceSpecifier`,
    `ExportNamedDeclaration[exportKind!='type'][source.value=${pattern}] > ExportSpecifier[exportKind!='type'][local.name!=${allowed}]`,
    `ExportAllDeclaration[exportKind!='type'][source.value=${pattern}]`,
    `ImportExpression[source.value=${pattern}]`,
  ].join(", ");
}
const agentDoor = [
  { selector: modulesMatching(POOL_MODULE), message: SNAPSHOT_ONLY },
  { selector: membersNamed("pool"), message: SNAPSHOT_ONLY },
  { selector: modulesMatching(CONNECTION_MODULE), message: CONTROLLER_ONLY },
  { selector: "Identifier[name=/^(AgentConnection|SocketCore|OrvSocket)$/]", message: CONTROLLER_ONLY },
  { selector: membersNamed("connectionOf|socket"), message: CONTROLLER_ONLY },
  { selector: `NewExpression[callee.name='WebSocket'], ${membersNamed("WebSocket")}`, message: CONTROLLER_ONLY },
];
const hostCall = { selector: "Identifier[name=/^(invokeNative|hostInvoke)$/], Literal[value=/^(invokeNative|hostInvoke)$/]", message: ONE_HOST_CALL };
const LATER_LOADS = "screens load a module later by its path written out, so the lint can read it.";
const laterLoads = { selector: "ImportExpression[source.type!='Literal']", message: LATER_LOADS };
const hostDoor = [
  { selector: modulesMatching(RAW_HOST_BRIDGE), message: ONE_HOST_DOOR },
  { selector: membersNamed("messageHandlers"), message: ONE_HOST_DOOR },
  { selector: valuesOf(HOST_INTERFACE, HOST_HELPERS), message: WINDOW_HOST },
];
const screensReadTheSnapshot = {
  files: [...sources("app"), ...sources("workspace"), ...sources("dialogs")],
  ignores: [PAGE_SINGLETONS],
  rules: { "no-restricted-syntax": ["error", ...agentDoor, ...hostDoor, hostCall, laterLoads] },
};
const pageMakesTheHost = { files: [PAGE_SINGLETONS], rules: { "no-restricted-syntax": ["error", ...agentDoor, hostCall] } };

// What the screens may not import, a state module does not hand on: of the host's interface and raw
// bridge only the helpers and (of the interface) the types pass.
const stateHandsOnNoDoor = {
  files: sources("state"),
  plugins: { state: { rules: { "no-guarded-reexports": guardedReexports } } },
  rules: {
    "state/no-guarded-reexports": [
      "error",
      [
        { source: POOL_PATH.source },
        { source: CONNECTION_PATH.source },
        { source: RAW_HOST_PATH.source, open: HOST_HELPER_NAMES.source },
        { source: HOST_INTERFACE_PATH.source, open: HOST_HELPER_NAMES.source, typesOpen: true },
      ],
    ],
  },
};

// ---- One writer of an agent's slot --------------------------------------------------------------
// Only the pool and the agent's receive step (ui/state/agents) change a slot. Everyone else reads it
// as a `SlotReading` (`pool.readSlot`, the store's `SlotSource`), whose fields, lists, sets and maps
// cannot be assigned or edited, and asks the pool's methods for a change.
const SLOT_READERS = "outside ui/state/agents a slot is read as a SlotReading (pool.readSlot) and changed through the pool's methods.";
const slotsHaveOneWriter = {
  files: ["ui/**/*.ts", "ui/**/*.tsx"],
  ignores: ["ui/state/agents/**"],
  rules: {
    "no-restricted-syntax": [
      "error",
      { selector: "MemberExpression[property.name=/^(getSlot|getActiveSlot)$/]", message: SLOT_READERS },
      { selector: "MemberExpression[object.property.name='pool'][property.name='slots']", message: SLOT_READERS },
    ],
  },
};

export default tseslint.config(
  { ignores: ["build/**", "build-*/**", "dist/**", "node_modules/**"] },
  ...tseslint.configs.recommended,
  layer(["**/*.ts", "**/*.tsx", "**/*.js", "**/*.mjs"], [noble], [CRYPTO_MODULE]),
  layer(sources("connection"), [...connection, noble], [CRYPTO_MODULE]),
  layer([CRYPTO_MODULE], connection),
  layer(sources("state"), [...state, noble]),
  layer(sources("kit"), [...kit, noble], [KIT_HOST_CONTEXT]),
  layer([KIT_HOST_CONTEXT], [...kitHostContext, noble]),
  layer(sources("workspace"), [...screenRules, noble]),
  layer(sources("dialogs"), [...dialogRules, noble]),
  slotsHaveOneWriter,
  screensReadTheSnapshot,
  pageMakesTheHost,
  // State reads a frame's members with the types its frame's check gives them, never by a cast.
  { files: sources("state"), plugins: { frames: { rules: { "no-member-casts": frameMemberCasts } } }, rules: { "frames/no-member-casts": "error" } },
  stateHandsOnNoDoor,
  {
    rules: {
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
    },
  },
  // React: the rules of hooks and the compiler's checks (refs, purity, effects) over the page and its tests.
  { ...reactHooks.configs.flat.recommended, files: ["ui/**/*.{ts,tsx}", "tests/**/*.{ts,tsx}", "bench/**/*.{ts,tsx}"] },
  // Promises and unions, with types: a promise nobody handles, a promise where a void callback is
  // expected, and a switch over a union that forgets a member.
  // The .mjs scripts are outside tsconfig.json and get a default project.
  {
    files: ["ui/**/*.{ts,tsx}", "tests/**/*.{ts,tsx}", "bench/**/*.{ts,tsx}", "scripts/**/*.{ts,tsx}", "bench/ui/*.mjs", "scripts/*.mjs"],
    languageOptions: {
      parserOptions: {
        projectService: { allowDefaultProject: ["bench/ui/*.mjs", "scripts/*.mjs"] },
        tsconfigRootDir: import.meta.dirname,
      },
    },
    rules: {
      "@typescript-eslint/no-floating-promises": "error",
      "@typescript-eslint/no-misused-promises": "error",
      // A default case is a decision (frames a handler ignores); a switch without one names every member.
      "@typescript-eslint/switch-exhaustiveness-check": ["error", { considerDefaultExhaustiveForUnions: true }],
    },
  },
);
