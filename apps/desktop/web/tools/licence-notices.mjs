// The licence notices of every library whose code the page's build ships
// (modules left with code in a script, banners kept in the stylesheet),
// written to the file that ZARN_WEB_NOTICES names: beside the build, not in
// it, since the core embeds every file of the build. A shipped library
// without a licence file, or code from a place not known here, fails the
// build, so that no notice goes missing.
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const web = dirname(dirname(fileURLToPath(import.meta.url)));
const nodeModules = join(web, "node_modules");

// The helpers that the bundler and Vite write into the build, by the name of
// the module that holds them.
const toolModules = {
  "\0rolldown/runtime.js": "rolldown",
  "\0vite/modulepreload-polyfill.js": "vite",
  "\0vite/preload-helper.js": "vite",
};

function licenceText(name, dir) {
  const file = existsSync(dir) && readdirSync(dir).find((f) => /^(licen[cs]e|copying)(\.|$)/i.test(f));
  if (!file) throw new Error(`${name} ships in the page but has no licence file`);
  // Vite's own file goes on with the licences of what Vite itself bundles,
  // none of which reaches the page.
  return readFileSync(join(dir, file), "utf8")
    .split(/^# Licenses of bundled dependencies/m)[0]
    .trim();
}

/** @returns {import("vite").Plugin} */
export function licenceNotices() {
  return {
    name: "zarn-licence-notices",
    apply: "build",
    generateBundle(_options, bundle) {
      const out = process.env.ZARN_WEB_NOTICES;
      if (!out) return;
      const packages = new Map();
      for (const file of Object.values(bundle)) {
        if (file.type === "asset") {
          if (!file.fileName.endsWith(".css")) continue;
          const text = typeof file.source === "string" ? file.source : new TextDecoder().decode(file.source);
          for (const m of text.matchAll(/\/\*! ((?:@[\w.-]+\/)?[\w.-]+) v[\w.-]+ \|/g))
            packages.set(m[1], join(nodeModules, m[1]));
          continue;
        }
        for (const [id, module] of Object.entries(file.modules)) {
          if (module.renderedLength === 0) continue;
          const path = id.replace(/\\/g, "/");
          const m = /^(.*\/node_modules\/((?:@[^/]+\/)?[^/]+))\//.exec(path);
          if (m) packages.set(m[2], m[1]);
          else if (toolModules[id]) packages.set(toolModules[id], join(nodeModules, toolModules[id]));
          else if (!path.startsWith(web + "/"))
            throw new Error(`no licence known for the module ${JSON.stringify(id)}`);
        }
      }
      const sections = [...packages.keys()].sort().map((name) => {
        const dir = packages.get(name);
        // First, so that a package that isn't there gets the clear error.
        const text = licenceText(name, dir);
        const meta = JSON.parse(readFileSync(join(dir, "package.json"), "utf8"));
        return { head: `${meta.name} ${meta.version} (${meta.license})`, text };
      });
      writeFileSync(
        out,
        "The page built into the program ships code of these libraries, under their own licences:\n\n" +
          sections.map((s) => `  ${s.head}\n`).join("") +
          sections.map((s) => `\n${s.head}\n${"-".repeat(s.head.length)}\n\n${s.text}\n`).join(""),
      );
    },
  };
}
