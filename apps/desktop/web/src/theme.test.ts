import { describe, expect, it, vi } from "vitest";

import { createThemeStore, initTheme, themeStorageKey } from "./theme";
import { FakeBridge, reject } from "./test/fakeBridge";

function backgrounds(bridge: FakeBridge): unknown[] {
  return bridge.callsOf("set_window_background").map((c) => c.args.dark);
}

// Starts the theme on a fresh store; the key listener is caught here, so that
// the listeners of earlier tests never see this test's keys.
function start(stored?: string) {
  if (stored !== undefined) window.localStorage.setItem(themeStorageKey, stored);
  const bridge = new FakeBridge({ set_window_background: null }).install();
  const store = createThemeStore();
  const listeners: EventListener[] = [];
  const add = vi.spyOn(window, "addEventListener").mockImplementation((type, l) => {
    if (type === "keydown") listeners.push(l as EventListener);
  });
  initTheme(store);
  add.mockRestore();
  const press = (init: KeyboardEventInit, target: EventTarget = document.body) => {
    const e = new KeyboardEvent("keydown", init);
    Object.defineProperty(e, "target", { value: target });
    for (const l of listeners) l(e);
  };
  return { bridge, store, press };
}

describe("start", () => {
  it.each([
    ["nothing stored", undefined, "light"],
    ["light", "light", "light"],
    ["dark", "dark", "dark"],
    ["other letter case", "Dark", "light"],
    ["another word", "system", "light"],
    ["empty", "", "light"],
  ])("%s", (_name, stored, want) => {
    const { bridge, store } = start(stored);
    expect(store.getState().theme).toBe(want);
    expect(document.documentElement.classList.contains("dark")).toBe(want === "dark");
    expect(document.documentElement.style.getPropertyValue("color-scheme")).toBe(want);
    expect(backgrounds(bridge)).toEqual([want === "dark"]);
  });

  it("starts light when storage throws", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    const { store, bridge } = start();
    expect(store.getState().theme).toBe("light");
    expect(backgrounds(bridge)).toEqual([false]);
  });
});

describe("changes", () => {
  it("toggling twice restores the theme; both changes reach the window and storage", () => {
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    const { bridge, store } = start();
    store.getState().toggle();
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    store.getState().toggle();
    expect(store.getState().theme).toBe("light");
    expect(backgrounds(bridge)).toEqual([false, true, false]);
    expect(setItem.mock.calls).toEqual([
      [themeStorageKey, "dark"],
      [themeStorageKey, "light"],
    ]);
  });

  it("setTheme with the theme in force still paints the window", () => {
    const { bridge, store } = start("dark");
    store.getState().setTheme("dark");
    expect(backgrounds(bridge)).toEqual([true, true]);
  });

  it.each([
    [
      "a failed command",
      () => new FakeBridge({ set_window_background: reject({ kind: "Internal", message: "x" }) }).install(),
    ],
    ["no bridge", () => delete window.__ZARN_IPC__],
  ])("changes the page despite %s", async (_name, breakIt) => {
    const { store } = start();
    breakIt();
    store.getState().toggle();
    await new Promise((r) => setTimeout(r, 0));
    expect(store.getState().theme).toBe("dark");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
  });

  it("keeps working when storage cannot be written", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    const { store } = start();
    store.getState().toggle();
    expect(store.getState().theme).toBe("dark");
  });
});

describe("the key d", () => {
  const editable = () => {
    const div = document.createElement("div");
    div.contentEditable = "true";
    Object.defineProperty(div, "isContentEditable", { value: true });
    return div;
  };
  it.each([
    ["d toggles", { key: "d" }, () => document.body, "dark"],
    ["D does nothing", { key: "D", shiftKey: true }, () => document.body, "light"],
    ["with Control", { key: "d", ctrlKey: true }, () => document.body, "light"],
    ["with Alt", { key: "d", altKey: true }, () => document.body, "light"],
    ["with Meta", { key: "d", metaKey: true }, () => document.body, "light"],
    ["in a text field", { key: "d" }, () => document.createElement("input"), "light"],
    ["in a text area", { key: "d" }, () => document.createElement("textarea"), "light"],
    ["in editable content", { key: "d" }, editable, "light"],
  ])("%s", (_name, init, target, want) => {
    const { store, bridge, press } = start();
    press(init, target());
    expect(store.getState().theme).toBe(want);
    expect(backgrounds(bridge)).toEqual(want === "dark" ? [false, true] : [false]);
  });

  it("each repeat of a held key toggles again", () => {
    const { store, press } = start();
    press({ key: "d" });
    press({ key: "d", repeat: true });
    expect(store.getState().theme).toBe("light");
  });
});
