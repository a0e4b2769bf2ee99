// The build's links and how the page opens them: in the system browser
// through the core, else as a new browsing context of the web view.

import { desktopApi } from "../../api";

export type LaunchLinkKey = "twoClaude" | "claudeSetup" | "userGuide" | "releaseNotes" | "releases";

export interface LaunchLink {
  key: LaunchLinkKey;
  label: string;
  url: string;
}

/** Empty addresses are links this build does not have; their buttons are not shown. */
export const launchLinks: readonly LaunchLink[] = [
  { key: "twoClaude", label: "Two-shell guide", url: "" },
  { key: "claudeSetup", label: "Claude Code skill setup", url: "" },
  { key: "userGuide", label: "User guide", url: "https://docs.zarn.example/desktop/" },
  { key: "releaseNotes", label: "Release notes", url: "" },
  { key: "releases", label: "Releases", url: "https://zarn.example/download/" },
];

export function launchLink(key: LaunchLinkKey, links: readonly LaunchLink[] = launchLinks): string {
  return links.find((l) => l.key === key)?.url ?? "";
}

export async function openExternal(url: string): Promise<void> {
  try {
    await desktopApi.openInTavlo(url);
  } catch {
    window.open(url, "_blank", "noopener,noreferrer");
  }
}
