import { setupCloseHandling } from "./close.js";
import { setupTheme } from "./theme.js";
import { setupTitlebar } from "./titlebar.js";
import { setupUpdates } from "./updates.js";
import { setupWorks } from "./works.js";

setupTheme();
setupTitlebar();
setupCloseHandling();
setupUpdates();
setupWorks();
