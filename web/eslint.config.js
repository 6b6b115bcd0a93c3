// The page's lint: Vue's recommended rules for the templates and
// typescript-eslint's for the scripts. The layout rules of the Vue set are
// off: how a template is laid out is the formatter's business, not the lint's.
import pluginVue from "eslint-plugin-vue";
import tseslint from "typescript-eslint";
import globals from "globals";
import recordNames from "./tools/record_names_rule.js";

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**", "src/api/generated/**", "src/coverage/**"] },
  ...tseslint.configs.recommended,
  ...pluginVue.configs["flat/recommended"],
  {
    files: ["**/*.vue"],
    languageOptions: { parserOptions: { parser: tseslint.parser, extraFileExtensions: [".vue"] } },
  },
  {
    languageOptions: { globals: { ...globals.browser }, ecmaVersion: 2022, sourceType: "module" },
    plugins: { quarnelle: recordNames },
    rules: {
      // Record types come from the generated catalogue, never a hand copy.
      "quarnelle/no-hand-record-type": "error",
      // An unused argument named with a leading underscore is kept on purpose.
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
      "vue/max-attributes-per-line": "off",
      "vue/singleline-html-element-content-newline": "off",
      "vue/multiline-html-element-content-newline": "off",
      "vue/html-self-closing": "off",
      "vue/html-indent": "off",
      "vue/attributes-order": "off",
    },
  },
  // The folders lean one way: app/ (the frame and the router) sits on top and
  // imports the pages; pages use stores and ui; stores use api; api uses none
  // of them. An import against that direction fails the lint.
  layer("src/pages/**", ["app"]),
  layer("src/ui/**", ["app", "pages"]),
  layer("src/stores/**", ["app", "pages", "ui"]),
  layer("src/api/**", ["app", "pages", "ui", "stores"]),
);

function layer(files, above) {
  const patterns = above.flatMap((folder) => [`@/${folder}/*`, `**/${folder}/*`]);
  const message = `a file here does not import from ${above.map((folder) => `${folder}/`).join(", ")}`;
  return { files: [files], rules: { "no-restricted-imports": ["error", { patterns: [{ group: patterns, message }] }] } };
}
