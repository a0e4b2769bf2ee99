import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

import { daemonCacheStore } from "../store/daemonCache";

// Waits for the page end at a deadline, not at a time: a loaded machine (the
// whole suite in parallel) can take seconds where an idle one takes milliseconds.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  cleanup();
  delete window.__ZARN_IPC__;
  // The page's one cache starts over, as it does on a new page.
  daemonCacheStore.setState(daemonCacheStore.getInitialState(), true);
  window.localStorage.clear();
  document.documentElement.className = "";
  document.documentElement.removeAttribute("style");
});
