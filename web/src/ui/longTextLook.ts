// The look of every long-text editor. One theme, made once: a theme is a
// style module, and each new one rebuilds the page's adopted stylesheet
// (adoptedStyles.ts), which restyles the whole document.
import { EditorView } from "@codemirror/view";

export const longTextLook = EditorView.theme({
  "&": { height: "100%", color: "var(--el-text-color-primary)", backgroundColor: "var(--el-bg-color)" },
  "&.cm-focused": { outline: "none" },
  ".cm-scroller": { fontFamily: "inherit", lineHeight: "1.8", overflow: "auto" },
  ".cm-content": { padding: "12px 0", caretColor: "var(--el-text-color-primary)" },
  ".cm-line": { padding: "0 14px" },
  ".cm-placeholder": { color: "var(--el-text-color-placeholder)" },
});
