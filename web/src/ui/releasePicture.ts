// A picture's decoded bitmap lives as long as its <img> element, and an
// element that left the page lives until JavaScriptCore collects it, which
// knows nothing of the bitmap's size: a 640×360 picture holds about 1 MB, and
// a person moving between the media, film and storyboard tabs left a page's
// worth of pictures behind on every visit (hundreds of MB before a collection
// came). Taking the element's source away as it leaves lets the web view
// drop the bitmap at once.
import type { Directive } from "vue";

export const vReleasePicture: Directive<HTMLImageElement> = {
  beforeUnmount(element) {
    element.removeAttribute("src");
  },
};
