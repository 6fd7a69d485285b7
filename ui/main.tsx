import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./app/AppRoot";
import { pageEnvironment } from "./app/pageSingletons";
import "./styles/index.css";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <AppRoot env={pageEnvironment} search={window.location.search} />
    </StrictMode>,
  );
}
