import type { Plugin } from "vite";

// Writes the licence notices of the libraries the build ships to the file
// named by ZARN_WEB_NOTICES (see licence-notices.mjs).
export function licenceNotices(): Plugin;
