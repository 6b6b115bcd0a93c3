// The page is served from the program's own scheme and embedded into the
// binary: relative asset paths, no remote script, no eval (the window's
// Content-Security-Policy allows the page's own scripts and styles only).
// Element Plus components are imported one by one with their plain CSS files.
import { fileURLToPath, URL } from "node:url";
import vue from "@vitejs/plugin-vue";
import Components from "unplugin-vue-components/vite";
import { ElementPlusResolver } from "unplugin-vue-components/resolvers";
import { defineConfig } from "vitest/config";

export default defineConfig({
  base: "./",
  plugins: [
    vue(),
    Components({
      resolvers: [ElementPlusResolver({ importStyle: "css" })],
      dts: false,
    }),
  ],
  // Workers are modules, loaded from the page's own scheme like its scripts.
  worker: { format: "es" },
  resolve: { alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) } },
  build: {
    target: "es2022",
    modulePreload: { polyfill: false },
    cssCodeSplit: true,
    chunkSizeWarningLimit: 1500,
    reportCompressedSize: false,
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.ts"],
    // A test that mounts a whole page can outlast the default 5 s when CI
    // runs the page's tests beside the C++ ones on a loaded machine.
    testTimeout: 20_000,
    // Element Plus's components import their CSS files, which Node cannot load.
    server: { deps: { inline: ["element-plus"] } },
  },
});
