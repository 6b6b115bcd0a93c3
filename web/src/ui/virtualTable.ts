// The columns of VirtualTable and how they share its width.

export interface TableColumn {
  key: string;
  label: string;
  // A column of exactly this many pixels; otherwise it takes a share of the
  // room left, never less than `minWidth` (80 unless given).
  width?: number;
  minWidth?: number;
  // The cell's whole text as its title, for texts that may end in "…".
  titled?: boolean;
}

const defaultMinWidth = 80;

// The CSS grid columns of a header and of every row, so they line up.
export function gridColumns(columns: readonly TableColumn[]): string {
  return columns
    .map((column) => (column.width !== undefined ? `${column.width}px` : `minmax(${column.minWidth ?? defaultMinWidth}px, 1fr)`))
    .join(" ");
}

// The narrowest the table can be before it scrolls sideways.
export function tableMinWidth(columns: readonly TableColumn[]): number {
  return columns.reduce((sum, column) => sum + (column.width ?? column.minWidth ?? defaultMinWidth), 0);
}
