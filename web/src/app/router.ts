// Routes in hash mode (the page is served from the program's own scheme).
// Each page is its own chunk, loaded when first opened, so start-up pays only
// for the works list.
import { createRouter, createWebHashHistory, type RouteRecordRaw } from "vue-router";
import WorksPage from "@/pages/works/WorksPage.vue";

const routes: RouteRecordRaw[] = [
  { path: "/", redirect: "/works" },
  { path: "/works", name: "works", component: WorksPage, meta: { title: "作品库" } },
  {
    path: "/works/:projectId(\\d+)",
    component: () => import("@/pages/work/WorkLayout.vue"),
    props: (route) => ({ projectId: Number(route.params.projectId) }),
    children: [
      { path: "", redirect: (to) => `/works/${String(to.params.projectId)}/overview` },
      { path: "overview", name: "work-overview", component: () => import("@/pages/work/overview/OverviewPage.vue") },
      { path: "chapters", name: "work-chapters", component: () => import("@/pages/work/chapters/ChaptersPage.vue") },
      { path: "bible", name: "work-bible", component: () => import("@/pages/work/bible/BiblePage.vue") },
      { path: "storyboard", name: "work-storyboard", component: () => import("@/pages/work/storyboard/StoryboardPage.vue") },
      { path: "media", name: "work-media", component: () => import("@/pages/work/media/MediaPage.vue") },
      { path: "film", name: "work-film", component: () => import("@/pages/work/film/FilmPage.vue") },
      { path: "export", name: "work-export", component: () => import("@/pages/work/export/ExportPage.vue") },
      { path: "compliance", name: "work-compliance", component: () => import("@/pages/compliance/CompliancePage.vue") },
    ],
  },
  { path: "/products", name: "products", component: () => import("@/pages/products/ProductsPage.vue"), meta: { title: "商品库" } },
  { path: "/materials", name: "materials", component: () => import("@/pages/materials/MaterialsPage.vue"), meta: { title: "素材库" } },
  {
    path: "/settings",
    component: () => import("@/pages/settings/SettingsLayout.vue"),
    children: [
      { path: "", redirect: "/settings/chat" },
      ...(["chat", "image", "video", "tts"] as const).map((kind) => ({
        path: kind,
        name: `settings-${kind}`,
        component: () => import("@/pages/settings/providers/ProvidersTab.vue"),
        props: { kind },
      })),
      { path: "usage", name: "settings-usage", component: () => import("@/pages/settings/usage/UsageTab.vue") },
      { path: "jianying", name: "settings-jianying", component: () => import("@/pages/settings/jianying/JianyingTab.vue") },
      { path: "ffmpeg", name: "settings-ffmpeg", component: () => import("@/pages/settings/ffmpeg/FfmpegTab.vue") },
      { path: "clients", name: "settings-clients", component: () => import("@/pages/settings/clients/ClientsTab.vue") },
      { path: "updates", name: "settings-updates", component: () => import("@/pages/settings/updates/UpdatesTab.vue") },
      { path: "prefs", name: "settings-prefs", component: () => import("@/pages/settings/prefs/PrefsTab.vue") },
    ],
  },
  { path: "/:rest(.*)*", redirect: "/works" },
];

export const router = createRouter({ history: createWebHashHistory(), routes });
