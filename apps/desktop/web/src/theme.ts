// The page theme: kept in local storage, applied to the document, and the
// native window background kept in step so that no white flashes behind a
// dark page.

import { createStore, type StoreApi } from "zustand/vanilla";

import { desktopApi } from "./api";

export type Theme = "light" | "dark";

export interface ThemeState {
  theme: Theme;
  setTheme(theme: Theme): void;
  toggle(): void;
}

export const themeStorageKey = "zarn-theme";

/** The stored theme, when it is exactly one of the two words. */
export function readStoredTheme(): Theme | null {
  try {
    const value = window.localStorage.getItem(themeStorageKey);
    return value === "light" || value === "dark" ? value : null;
  } catch {
    return null;
  }
}

export function applyTheme(theme: Theme): void {
  const root = document.documentElement;
  root.classList.toggle("dark", theme === "dark");
  root.style.setProperty("color-scheme", theme);
}

/** Paints the window behind the page; a failure changes nothing on the page. */
export function syncWindowBackground(theme: Theme): void {
  try {
    desktopApi.setWindowBackground(theme === "dark").catch(() => {});
  } catch {
    // Thrown at once: dropped like a later failure.
  }
}

export function createThemeStore(): StoreApi<ThemeState> {
  return createStore<ThemeState>()((set, get) => ({
    theme: readStoredTheme() ?? "light",
    setTheme(theme) {
      applyTheme(theme);
      try {
        window.localStorage.setItem(themeStorageKey, theme);
      } catch {
        // Without storage the theme lasts until the page goes.
      }
      set({ theme });
    },
    toggle() {
      get().setTheme(get().theme === "dark" ? "light" : "dark");
    },
  }));
}

function isTextTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.isContentEditable;
}

/** Applies the store's theme, follows its changes and binds the key d to toggle it. */
export function initTheme(store: StoreApi<ThemeState>): void {
  const { theme } = store.getState();
  applyTheme(theme);
  syncWindowBackground(theme);
  store.subscribe((state) => syncWindowBackground(state.theme));
  window.addEventListener("keydown", (e) => {
    if (e.key !== "d" || e.metaKey || e.ctrlKey || e.altKey || isTextTarget(e.target)) return;
    store.getState().toggle();
  });
}
