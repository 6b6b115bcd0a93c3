// Copies a text the person asked for (a share string) to the clipboard. The
// window offers no clipboard plugin, so the page's own clipboard is used, or
// else the browser's copy command on a selected field.
export async function copyText(text: string): Promise<boolean> {
  try {
    if (navigator.clipboard) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    // Refused (no permission in this context): try the copy command below.
  }
  const field = document.createElement("textarea");
  field.value = text;
  field.setAttribute("readonly", "");
  // Set through the style object, which the window's style policy allows.
  field.style.position = "fixed";
  field.style.left = "-10000px";
  document.body.appendChild(field);
  field.select();
  try {
    return document.execCommand("copy");
  } catch {
    return false;
  } finally {
    field.remove();
  }
}
