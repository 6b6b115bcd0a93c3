// CodeMirror brings its styles as style modules (style-mod), which it writes
// into a <style> element when the editor sits in a document. The page's
// Content-Security-Policy (style-src 'self') refuses such an element, and the
// editor would show without its layout. Here the same rules go into a
// stylesheet built by script and adopted by the document (or shadow root):
// a constructed stylesheet is no inline style, and the policy allows it.
import { StyleModule } from "style-mod";

type StyleRoot = Document | ShadowRoot;

interface AdoptedSet {
  sheet: CSSStyleSheet;
  modules: StyleModule[];
}

const sets = new WeakMap<StyleRoot, AdoptedSet>();

// The modules mounted so far with `modules` in their order, as style-mod
// keeps them: later modules take precedence, and a module named again before
// one it used to follow moves there. Answers whether the list changed.
export function mergeModules<T>(mounted: T[], modules: readonly T[]): boolean {
  let changed = false;
  let at = 0;
  for (const module of modules) {
    let index = mounted.indexOf(module);
    if (index > -1 && index < at) {
      mounted.splice(index, 1);
      at--;
      index = -1;
    }
    if (index === -1) {
      mounted.splice(at++, 0, module);
      changed = true;
    } else {
      at = index + 1;
    }
  }
  return changed;
}

function mountAdopted(root: StyleRoot, modules: readonly StyleModule[]) {
  let set = sets.get(root);
  if (!set) {
    const view = ("defaultView" in root ? root.defaultView : root.ownerDocument.defaultView) ?? window;
    set = { sheet: new view.CSSStyleSheet(), modules: [] };
    sets.set(root, set);
  }
  // Rebuilt whole: it changes only when an editor with new styles first shows.
  if (mergeModules(set.modules, modules)) set.sheet.replaceSync(set.modules.map((m) => m.getRules()).join("\n"));
  // First among the adopted sheets, as style-mod puts its element first.
  if (!root.adoptedStyleSheets.includes(set.sheet)) root.adoptedStyleSheets = [set.sheet, ...root.adoptedStyleSheets];
}

function adoptable(): boolean {
  return (
    typeof CSSStyleSheet !== "undefined" &&
    "replaceSync" in CSSStyleSheet.prototype &&
    typeof Document !== "undefined" &&
    "adoptedStyleSheets" in Document.prototype
  );
}

let installed = false;

// From here on every style module is mounted as an adopted stylesheet (where
// the browser has them; elsewhere style-mod goes on as it does).
export function adoptStyleModules(): void {
  if (installed || !adoptable()) return;
  installed = true;
  StyleModule.mount = (root, modules) => {
    mountAdopted(root as StyleRoot, Array.isArray(modules) ? modules : [modules as StyleModule]);
  };
}
