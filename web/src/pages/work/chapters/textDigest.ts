// The digest a save of the chapter carries for the text it last read: the
// lower-case hexadecimal SHA-256 of the text's UTF-8 bytes, as the core works
// it out for what is stored.
export async function textDigest(text: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, "0")).join("");
}
