import { beforeEach, describe, expect, it, vi } from "vitest";

import { FakeBridge } from "./test/fakeBridge";

const mount = vi.hoisted(() => vi.fn());
vi.mock("./screens/publicLaunchMain", () => ({ mountPublicLaunchApp: mount }));

describe("entry module", () => {
  beforeEach(() => {
    vi.resetModules();
    mount.mockReset();
    document.body.innerHTML = "";
  });

  it("without #root throws and does nothing else", async () => {
    const bridge = new FakeBridge({ set_window_background: null }).install();
    await expect(import("./main")).rejects.toThrow("missing #root");
    expect(bridge.calls).toEqual([]);
    expect(mount).not.toHaveBeenCalled();
  });

  it("applies the theme, then mounts the screens into #root", async () => {
    document.body.innerHTML = '<div id="root"></div>';
    const bridge = new FakeBridge({ set_window_background: null }).install();
    await import("./main");
    expect(bridge.callsOf("set_window_background")).toEqual([{ cmd: "set_window_background", args: { dark: false } }]);
    await vi.waitFor(() => expect(mount).toHaveBeenCalledWith(document.getElementById("root")));
  });
});
