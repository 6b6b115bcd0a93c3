// The works list: list_projects and create_project through the command bridge.
// Titles and summaries come from users and AI vendors, so they are only ever
// set as text, never as HTML.
import { errorText, invoke } from "./ipc.js";

function card(project) {
  const item = document.createElement("li");
  item.className = "work-card";
  item.dataset.projectId = String(project.id);
  const title = document.createElement("p");
  title.className = "work-title";
  title.textContent = project.title;
  const meta = document.createElement("p");
  meta.className = "work-meta";
  meta.textContent = `${project.chapter_count ?? 0} 章 · ${project.word_count ?? 0} 字 · 更新于 ${project.updated_at ?? ""}`;
  item.append(title, meta);
  if (project.summary) {
    const summary = document.createElement("p");
    summary.className = "work-meta";
    summary.textContent = project.summary;
    item.append(summary);
  }
  return item;
}

export async function refreshWorks() {
  const list = document.getElementById("works-list");
  const error = document.getElementById("works-error");
  const empty = document.getElementById("works-empty");
  try {
    const projects = await invoke("list_projects", {});
    list.replaceChildren(...projects.map(card));
    empty.hidden = projects.length > 0;
    error.hidden = true;
  } catch (failure) {
    error.textContent = errorText(failure);
    error.hidden = false;
  }
  document.body.dataset.worksLoaded = "true";
}

export function setupWorks() {
  const form = document.getElementById("create-work");
  const input = document.getElementById("new-title");
  const error = document.getElementById("works-error");
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    try {
      await invoke("create_project", { input: { title: input.value } });
      input.value = "";
      await refreshWorks();
    } catch (failure) {
      error.textContent = errorText(failure);
      error.hidden = false;
    }
  });
  return refreshWorks();
}
