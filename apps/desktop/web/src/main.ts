// The entry module: applies the theme, then loads the screens and mounts them.
import "./index.css";

import { createThemeStore, initTheme } from "./theme";

export { desktopApi, describeIpcError, IpcFailure, onConnEvent, onDaemonHealthEvent, onSignInEvent } from "./api";

const root = document.getElementById("root");
if (!root) throw new Error("missing #root");

initTheme(createThemeStore());

void import("./screens/publicLaunchMain").then(({ mountPublicLaunchApp }) => mountPublicLaunchApp(root));
