// The chapter list kept from the answers of the page's own commands: the list
// command answers every chapter whole (a 2,000-chapter book is millions of
// characters), so the page reads it when it opens and when something outside
// it may have changed the book, and otherwise changes its copy the way the
// store changed. Each function answers a new list and leaves its input alone.

interface Row {
  id: number;
  order_index: number;
}

// The store's order: by order_index, then id.
function before(a: Row, b: Row): boolean {
  return a.order_index < b.order_index || (a.order_index === b.order_index && a.id < b.id);
}

// The list with `chapter` as read from the store: in place of the row with
// its id, or where the store's order puts a new one.
export function placeChapter<T extends Row>(list: readonly T[], chapter: T): T[] {
  const rest = list.filter((c) => c.id !== chapter.id);
  const at = rest.findIndex((c) => before(chapter, c));
  rest.splice(at === -1 ? rest.length : at, 0, chapter);
  return rest;
}

export function dropChapter<T extends Row>(list: readonly T[], id: number): T[] {
  return list.filter((c) => c.id !== id);
}

// The list in a new order once the updates that give it are stored
// (reorderUpdates): each updated chapter takes its new order_index.
export function withOrder<T extends Row>(order: readonly T[], updates: readonly { id: number; order_index: number }[]): T[] {
  const moved = new Map(updates.map((u) => [u.id, u.order_index]));
  return order.map((c) => (moved.has(c.id) ? { ...c, order_index: moved.get(c.id)! } : c));
}

// One read at a time for each key (the work): asking while a read of the same
// key runs gets that read; a read for another key starts at once.
export function oneReadAtATime<K, T>(read: (key: K) => Promise<T>): (key: K) => Promise<T> {
  let running: { key: K; answer: Promise<T> } | null = null;
  return (key) => {
    if (running?.key === key) return running.answer;
    const answer = read(key).finally(() => {
      if (running?.answer === answer) running = null;
    });
    running = { key, answer };
    return answer;
  };
}

// What a key does in the chapter list, on a row's own button (button 0) or on
// one of the row's other buttons (1 on): ↑/↓, Home/End go to another row,
// →/← along the row's buttons (Escape back to the row), Alt+↑/↓ on the row
// move its chapter. Null: the key is not the list's.
export type RowKeyAction = { kind: "row"; index: number } | { kind: "button"; index: number } | { kind: "move"; to: number };

export function rowKeyAction(
  key: { key: string; altKey: boolean; ctrlKey: boolean; metaKey: boolean },
  row: number,
  rows: number,
  button: number,
  buttons: number,
): RowKeyAction | null {
  if (key.ctrlKey || key.metaKey || row < 0 || button < 0) return null;
  const toRow = (index: number): RowKeyAction | null => (index >= 0 && index < rows && index !== row ? { kind: "row", index } : null);
  const toButton = (index: number): RowKeyAction | null => (index >= 0 && index < buttons && index !== button ? { kind: "button", index } : null);
  if (key.altKey) {
    if (button !== 0) return null;
    const to = key.key === "ArrowUp" ? row - 1 : key.key === "ArrowDown" ? row + 1 : -1;
    return to >= 0 && to < rows ? { kind: "move", to } : null;
  }
  switch (key.key) {
    case "ArrowDown": return toRow(row + 1);
    case "ArrowUp": return toRow(row - 1);
    case "Home": return toRow(0);
    case "End": return toRow(rows - 1);
    case "ArrowRight": return toButton(button + 1);
    case "ArrowLeft":
    case "Escape": return toButton(key.key === "Escape" ? 0 : button - 1);
    default: return null;
  }
}
