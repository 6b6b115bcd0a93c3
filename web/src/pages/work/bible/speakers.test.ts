import { flushPromises, mount } from "@vue/test-utils";
import ElementPlus from "element-plus";
import { describe, expect, it } from "vitest";
import { createMemoryHistory, createRouter } from "vue-router";
import { installFakeBridge } from "@/test/fakeBridge";
import CharactersTab from "./CharactersTab.vue";
import { speakersOfQuery, speakersOfVoiceMessage, speakersWithoutCharacter } from "./speakers";

describe("the people the dubbing named", () => {
  it("reads them from the core's message, each once", () => {
    expect(speakersOfVoiceMessage("以下出场角色未在设定集配置音色：阿青、老船夫、阿青。前往设定集为角色配置音色可让同一角色声音一致。")).toEqual(["阿青", "老船夫"]);
    expect(speakersOfVoiceMessage("别的消息")).toEqual([]);
  });

  it("reads them from the route, one value or many", () => {
    expect(speakersOfQuery("阿青")).toEqual(["阿青"]);
    expect(speakersOfQuery(["阿青", " 老船夫 ", "", null])).toEqual(["阿青", "老船夫"]);
    expect(speakersOfQuery(undefined)).toEqual([]);
  });

  it("leaves out those who are characters already", () => {
    expect(speakersWithoutCharacter(["阿青", "老船夫"], [" 阿青 ", "渡娘"])).toEqual(["老船夫"]);
  });
});

describe("角色 offers to create the named people", () => {
  it("creates one with its button and the rest with 全部创建, and then offers nothing", async () => {
    const fake = installFakeBridge();
    const characters: { id: number; name: string }[] = [{ id: 1, name: "阿青" }];
    fake.answer("list_characters", () =>
      characters.map((c) => ({ ...c, project_id: 5, role: "", one_liner: "", appearance: "", personality: "", relations: "", traits: [], notes: "", voice_id: "", voice_style: "" })) as never,
    );
    fake.answer("list_tts_voices", () => []);
    fake.answer("create_character", ({ input }) => {
      const { name } = input as { name: string };
      characters.push({ id: characters.length + 1, name });
      return characters.length;
    });
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: "/:p(.*)*", component: { template: "<div />" } }] });
    await router.push({ path: "/works/5/bible", query: { speakers: ["阿青", "老船夫", "渡娘", "小满"] } });
    const wrapper = mount(CharactersTab, { props: { project: { id: 5 } as never }, global: { plugins: [ElementPlus, router] } });
    await flushPromises();
    expect(wrapper.findAll("[data-speaker]").map((b) => b.attributes("data-speaker"))).toEqual(["老船夫", "渡娘", "小满"]);
    await wrapper.find('[data-speaker="渡娘"]').trigger("click");
    await flushPromises();
    expect(wrapper.findAll("[data-speaker]").map((b) => b.attributes("data-speaker"))).toEqual(["老船夫", "小满"]);
    await wrapper.find("#speakers-create-all").trigger("click");
    await flushPromises();
    expect(characters.map((c) => c.name)).toEqual(["阿青", "渡娘", "老船夫", "小满"]);
    expect(fake.calls.filter((c) => c.cmd === "create_character").map((c) => c.args)).toContainEqual({ input: { project_id: 5, name: "小满" } });
    expect(wrapper.find("#speakers-offer").exists()).toBe(false);
    wrapper.unmount();
  });
});
