// React's profiling build of the DOM client: the same roots as "react-dom/client", with `Profiler`
// timings kept.
declare module "react-dom/profiling" {
  export * from "react-dom/client";
}
