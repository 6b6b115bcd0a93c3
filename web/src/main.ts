import { createApp } from "vue";
import "element-plus/theme-chalk/base.css";
import "element-plus/theme-chalk/dark/css-vars.css";
import "./app/app.css";
import App from "./App.vue";
import { subscribeJobs } from "./stores/jobs";
import { router } from "./app/router";
import { setupTheme } from "./app/theme";
import { setupUpdater } from "./stores/updater";
import { letEscapeLeaveSelects } from "./ui/keyboard";

setupTheme();
subscribeJobs();
setupUpdater();
letEscapeLeaveSelects();
createApp(App).use(router).mount("#app");
