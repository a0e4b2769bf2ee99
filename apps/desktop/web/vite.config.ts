/// <reference types="vitest/config" />
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig, type Plugin } from "vite";
import { licenceNotices } from "./tools/licence-notices.mjs";

// The files of the build are named by what they hold, so that the core's
// asset table, the entry document and the loader of the screens name the same
// modules: the React module, the React DOM module (with the Base UI
// primitives), the shared-libraries module (the shell's page-side interface,
// the stores and the class-name helpers) and the icons module.
function chunkOf(id: string): string | null {
  const path = id.replace(/\\/g, "/");
  if (path.endsWith("/src/bridge.ts")) return "vendor-core";
  const m = /\/node_modules\/((?:@[^/]+\/)?[^/]+)\//.exec(path);
  if (!m) return null;
  const pkg = m[1];
  if (pkg === "lucide-react") return "vendor-icons";
  if (pkg === "react") return "vendor";
  if (["zustand", "clsx", "class-variance-authority", "tailwind-merge"].includes(pkg)) return "vendor-core";
  // React DOM, its scheduler, Base UI and what Base UI builds on.
  return "vendor-react";
}

// The entry document preloads the library modules that the screens need, so
// that they load beside the entry module rather than after it.
function preloadLibraries(): Plugin {
  const preloaded = ["rolldown-runtime", "vendor", "vendor-react"];
  return {
    name: "zarn-preload-libraries",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html, ctx) {
        const files = Object.values(ctx.bundle ?? {});
        const links = preloaded.map((name) => {
          const chunk = files.find((f) => f.type === "chunk" && f.name === name);
          if (!chunk) throw new Error(`the build has no ${name} module`);
          return `<link rel="modulepreload" crossorigin href="/${chunk.fileName}">`;
        });
        const at = html.indexOf('<link rel="modulepreload"');
        if (at < 0) throw new Error("the entry document has no module preload");
        return html.slice(0, at) + links.join("\n    ") + "\n    " + html.slice(at);
      },
    },
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), preloadLibraries(), licenceNotices()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Pictures stay files: the page's policy loads images from its own origin.
    assetsInlineLimit: 0,
    // The core embeds the build; no source maps ship in it.
    sourcemap: false,
    rolldownOptions: {
      output: {
        codeSplitting: {
          groups: [{ name: chunkOf, debugName: "library modules" }],
        },
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    // A deadline for a test that hangs; under load a passing one can take seconds.
    testTimeout: 60_000,
    restoreMocks: true,
  },
});
