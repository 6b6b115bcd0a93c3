import { mount } from "@vue/test-utils";
import { describe, expect, it } from "vitest";
import { defineComponent, h, nextTick } from "vue";
import VirtualTable from "./VirtualTable.vue";
import { gridColumns, tableMinWidth, type TableColumn } from "./virtualTable";

interface Term {
  term: string;
  note: string | null;
  severity: string;
}

const columns: TableColumn[] = [
  { key: "term", label: "词", titled: true },
  { key: "severity", label: "严重度", width: 90 },
  { key: "note", label: "备注", minWidth: 200 },
];
const terms = (count: number): Term[] =>
  Array.from({ length: count }, (_, i) => ({ term: `词条${i + 1}`, note: i === 0 ? null : `备注 ${i + 1}`, severity: "high" }));

function mountTable(rows: Term[]) {
  // A cell slot as the pages give one: the severity in words.
  const Page = defineComponent(() => () =>
    h(
      VirtualTable<Term>,
      { rows, columns, rowKey: (_row: Term, index: number) => index, height: "320px", emptyText: "没有词" },
      { "cell-severity": ({ row }: { row: Term }) => (row.severity === "high" ? "高" : row.severity) },
    ),
  );
  return mount(Page, { attachTo: document.body });
}

describe("the columns of a virtual table", () => {
  it.each([
    [[{ key: "a", label: "A" }], "minmax(80px, 1fr)", 80],
    [columns, "minmax(80px, 1fr) 90px minmax(200px, 1fr)", 370],
  ])("%j share the width as %s and need at least %i px", (given, template, least) => {
    expect(gridColumns(given as TableColumn[])).toBe(template);
    expect(tableMinWidth(given as TableColumn[])).toBe(least);
  });
});

describe("a virtual table", () => {
  it("renders only the rows on screen, at 3,000 rows as at 300, with every column and its cell slot", () => {
    const rendered = (count: number) => {
      const wrapper = mountTable(terms(count));
      const rows = wrapper.findAll(".virtual-table-row");
      const first = rows[0]!.findAll("[role=cell]").map((cell) => cell.text());
      const titles = rows[1]!.findAll("[role=cell]").map((cell) => cell.attributes("title") ?? "");
      const header = wrapper.findAll("[role=columnheader]").map((cell) => cell.text());
      wrapper.unmount();
      return { rows: rows.length, first, titles, header };
    };
    const small = rendered(300);
    const large = rendered(3000);
    expect(large.rows).toBe(small.rows);
    expect(large.rows).toBeLessThan(60);
    expect(large.header).toEqual(["词", "严重度", "备注"]);
    expect(large.first).toEqual(["词条1", "高", ""]);
    expect(large.titles).toEqual(["词条2", "", ""]);
  });

  it("says it is empty in the page's words", () => {
    const wrapper = mountTable([]);
    expect(wrapper.find(".virtual-table-empty").text()).toBe("没有词");
    expect(wrapper.findAll(".virtual-table-row")).toHaveLength(0);
    wrapper.unmount();
  });

  it("lets every row take focus and moves it with the arrow keys, Home and End, rendering rows off screen", async () => {
    const wrapper = mountTable(terms(3000));
    const focused = () => (document.activeElement as HTMLElement | null)?.dataset.rowIndex;
    const row = (index: number) => wrapper.find(`[data-row-index="${index}"]`);
    expect(wrapper.findAll(".virtual-table-row").every((r) => r.attributes("tabindex") === "0")).toBe(true);

    (row(0).element as HTMLElement).focus();
    await row(0).trigger("keydown", { key: "ArrowDown" });
    await nextTick();
    expect(focused()).toBe("1");
    await row(1).trigger("keydown", { key: "ArrowUp" });
    await nextTick();
    expect(focused()).toBe("0");
    await row(0).trigger("keydown", { key: "ArrowUp" });
    await nextTick();
    expect(focused()).toBe("0");

    await row(0).trigger("keydown", { key: "End" });
    await nextTick();
    expect(focused()).toBe("2999");
    expect(row(2999).find("[role=cell]").text()).toBe("词条3000");
    await row(2999).trigger("keydown", { key: "Home" });
    await nextTick();
    expect(focused()).toBe("0");
    wrapper.unmount();
  });
});
