import tseslint from "typescript-eslint";

// Dependencies point one way: app (the windows' roots) -> screens (workspace, dialogs) -> state ->
// connection. Protocol and state code never touches React or the DOM-bound screens.
const screens = ["**/workspace/**", "**/dialogs/**"];
const app = ["**/app/**"];

export default tseslint.config(
  { ignores: ["build/**", "build-*/**", "dist/**", "node_modules/**"] },
  ...tseslint.configs.recommended,
  {
    files: ["ui/connection/**/*.ts"],
    rules: {
      "no-restricted-imports": ["error", {
        patterns: [
          { group: ["react", "react-dom", "react/*", "react-dom/*"], message: "connection code has no React." },
          { group: ["**/state/**", ...screens, ...app], message: "connection code depends on nothing above it." },
        ],
      }],
    },
  },
  {
    files: ["ui/state/**/*.ts"],
    rules: {
      "no-restricted-imports": ["error", {
        patterns: [
          { group: ["react", "react-dom", "react/*", "react-dom/*"], message: "state code has no React." },
          { group: [...screens, ...app], message: "state code never imports screens." },
        ],
      }],
    },
  },
  {
    files: ["ui/workspace/**/*.{ts,tsx}", "ui/dialogs/**/*.{ts,tsx}"],
    rules: {
      "no-restricted-imports": ["error", {
        patterns: [{ group: app, message: "screens never import the windows' roots." }],
      }],
    },
  },
  {
    rules: {
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
    },
  },
);
