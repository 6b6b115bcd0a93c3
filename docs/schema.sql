-- The schema of a current database (user_version 36): every table with
-- its columns in their physical order, then its indexes. The migration steps
-- (src/database/schema_steps.cpp) build it; this file only describes it, and
-- the migration test (tests/database/migration_test.cpp) fails while the two
-- differ. A step that adds a column appends it to its table here, as ALTER
-- TABLE does.

CREATE TABLE app_config (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  deleted_at TEXT DEFAULT NULL
);

CREATE TABLE project (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  title TEXT NOT NULL,
  genre TEXT NOT NULL DEFAULT '',
  summary TEXT NOT NULL DEFAULT '',
  word_goal INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT '草稿',
  cover_path TEXT DEFAULT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  deleted_at TEXT DEFAULT NULL,
  art_style TEXT NOT NULL DEFAULT '',
  style_prompt TEXT NOT NULL DEFAULT '',
  bgm_path TEXT DEFAULT NULL,
  bgm_volume REAL NOT NULL DEFAULT 0.2,
  content_type TEXT NOT NULL DEFAULT 'novel',
  style_sample TEXT NOT NULL DEFAULT '',
  product_id INTEGER DEFAULT NULL
);
CREATE INDEX idx_project_deleted ON project (deleted_at);

CREATE TABLE chapter (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL,
  volume TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL,
  content TEXT NOT NULL DEFAULT '',
  word_count INTEGER NOT NULL DEFAULT 0,
  order_index INTEGER NOT NULL DEFAULT 0,
  outline TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  deleted_at TEXT DEFAULT NULL,
  summary TEXT NOT NULL DEFAULT ''
);
CREATE INDEX idx_chapter_project ON chapter (project_id, deleted_at, order_index);

CREATE TABLE api_provider (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  endpoint TEXT NOT NULL DEFAULT '',
  model TEXT NOT NULL DEFAULT '',
  api_key_enc TEXT DEFAULT NULL,
  enabled INTEGER NOT NULL DEFAULT 0,
  is_default INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  kind TEXT NOT NULL DEFAULT 'chat',
  extra TEXT NOT NULL DEFAULT '{}'
);

CREATE TABLE character (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  role TEXT NOT NULL DEFAULT '',
  one_liner TEXT NOT NULL DEFAULT '',
  appearance TEXT NOT NULL DEFAULT '',
  personality TEXT NOT NULL DEFAULT '',
  relations TEXT NOT NULL DEFAULT '',
  traits TEXT NOT NULL DEFAULT '[]',
  notes TEXT NOT NULL DEFAULT '',
  ref_image_path TEXT DEFAULT NULL,
  seed TEXT DEFAULT NULL,
  lora_tag TEXT DEFAULT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  deleted_at TEXT DEFAULT NULL,
  image_prompt TEXT NOT NULL DEFAULT '',
  voice_id TEXT NOT NULL DEFAULT '',
  voice_style TEXT NOT NULL DEFAULT ''
);
CREATE INDEX idx_character_project ON character (project_id, deleted_at);

CREATE TABLE worldbuilding (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL,
  category TEXT NOT NULL DEFAULT '设定',
  term TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  deleted_at TEXT DEFAULT NULL
);
CREATE INDEX idx_worldbuilding_project ON worldbuilding (project_id, deleted_at);

CREATE TABLE timeline (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL,
  time_label TEXT NOT NULL DEFAULT '',
  event TEXT NOT NULL,
  related_chapter_id INTEGER DEFAULT NULL,
  order_index INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  deleted_at TEXT DEFAULT NULL
);
CREATE INDEX idx_timeline_project ON timeline (project_id, deleted_at, order_index);

CREATE TABLE chapter_version (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  chapter_id INTEGER NOT NULL,
  title TEXT NOT NULL DEFAULT '',
  content TEXT NOT NULL DEFAULT '',
  word_count INTEGER NOT NULL DEFAULT 0,
  source TEXT NOT NULL DEFAULT 'manual',
  created_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE INDEX idx_chapter_version_chapter ON chapter_version (chapter_id, id);

CREATE TABLE mcp_token (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  token_hash TEXT NOT NULL,
  read_only INTEGER NOT NULL DEFAULT 0,
  project_ids TEXT DEFAULT NULL,
  revoked INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  last_used_at TEXT DEFAULT NULL
);
CREATE INDEX idx_mcp_token_hash ON mcp_token (token_hash, revoked);

CREATE TABLE mcp_audit (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source TEXT NOT NULL,
  tool TEXT NOT NULL,
  args TEXT NOT NULL DEFAULT '',
  ok INTEGER NOT NULL,
  kind TEXT DEFAULT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE INDEX idx_mcp_audit_id ON mcp_audit (id DESC);

CREATE TABLE storyboard_shot (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL,
  chapter_id INTEGER NOT NULL,
  shot_no INTEGER NOT NULL DEFAULT 0,
  order_index INTEGER NOT NULL DEFAULT 0,
  scene TEXT NOT NULL DEFAULT '',
  shot_type TEXT NOT NULL DEFAULT '',
  characters TEXT NOT NULL DEFAULT '[]',
  action TEXT NOT NULL DEFAULT '',
  dialogue TEXT NOT NULL DEFAULT '',
  narration TEXT NOT NULL DEFAULT '',
  image_prompt TEXT NOT NULL DEFAULT '',
  negative_prompt TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  image_path TEXT DEFAULT NULL,
  status TEXT NOT NULL DEFAULT 'pending',
  seed TEXT DEFAULT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  deleted_at TEXT DEFAULT NULL,
  emotion TEXT NOT NULL DEFAULT '',
  camera TEXT NOT NULL DEFAULT '',
  speaker TEXT NOT NULL DEFAULT '',
  angle TEXT NOT NULL DEFAULT '',
  composition TEXT NOT NULL DEFAULT '',
  lens TEXT NOT NULL DEFAULT '',
  lighting TEXT NOT NULL DEFAULT '',
  visual_kind TEXT NOT NULL DEFAULT '',
  video_prompt TEXT NOT NULL DEFAULT '',
  source TEXT NOT NULL DEFAULT 'ai',
  point_id INTEGER DEFAULT NULL
);
CREATE INDEX idx_storyboard_chapter ON storyboard_shot (chapter_id, deleted_at, order_index);
CREATE INDEX idx_storyboard_shot_visual_kind ON storyboard_shot (visual_kind);

CREATE TABLE media_task (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  shot_id INTEGER NOT NULL,
  kind TEXT NOT NULL,
  provider_id INTEGER,
  external_task_id TEXT DEFAULT NULL,
  status TEXT NOT NULL DEFAULT 'pending',
  result_path TEXT DEFAULT NULL,
  error TEXT DEFAULT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE INDEX idx_media_task_shot ON media_task (shot_id, kind);
CREATE INDEX idx_media_task_status ON media_task (status);

CREATE TABLE film_task (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL,
  chapter_id INTEGER NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending',
  result_path TEXT DEFAULT NULL,
  error TEXT DEFAULT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  variant_id INTEGER DEFAULT NULL,
  input_fingerprint TEXT DEFAULT NULL
);
CREATE INDEX idx_film_task_chapter ON film_task (chapter_id);
CREATE INDEX idx_film_task_variant ON film_task (variant_id);

CREATE TABLE material_library (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_path TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'video',
  source TEXT NOT NULL DEFAULT 'private',
  title TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  tags TEXT NOT NULL DEFAULT '[]',
  keywords TEXT NOT NULL DEFAULT '',
  duration REAL,
  thumbnail TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  deleted_at TEXT DEFAULT NULL,
  visual_kind TEXT NOT NULL DEFAULT '',
  product_id INTEGER DEFAULT NULL,
  prefer_opening INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_material_library_kind ON material_library (kind);
CREATE INDEX idx_material_library_visual_kind ON material_library (visual_kind);
CREATE INDEX idx_material_library_product ON material_library (product_id);

CREATE TABLE shot_image (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  shot_id INTEGER NOT NULL,
  path TEXT NOT NULL,
  source TEXT NOT NULL DEFAULT 'ai',
  prompt_snapshot TEXT NOT NULL DEFAULT '',
  seed TEXT DEFAULT NULL,
  provider_id INTEGER DEFAULT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  deleted_at TEXT DEFAULT NULL
);
CREATE INDEX idx_shot_image_shot ON shot_image (shot_id, deleted_at);

CREATE TABLE product (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  brand TEXT NOT NULL DEFAULT '',
  category TEXT NOT NULL DEFAULT '',
  risk_level TEXT NOT NULL DEFAULT 'normal',
  price_text TEXT NOT NULL DEFAULT '',
  specs TEXT NOT NULL DEFAULT '[]',
  tone TEXT NOT NULL DEFAULT '',
  forbidden_words TEXT NOT NULL DEFAULT '[]',
  link_text TEXT NOT NULL DEFAULT '',
  title_candidates TEXT NOT NULL DEFAULT '[]',
  hashtags TEXT NOT NULL DEFAULT '[]',
  license_note TEXT NOT NULL DEFAULT '',
  voice_id TEXT NOT NULL DEFAULT '',
  voice_style TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  deleted_at TEXT DEFAULT NULL
);

CREATE TABLE product_point (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  product_id INTEGER NOT NULL,
  text TEXT NOT NULL,
  evidence TEXT NOT NULL DEFAULT '',
  kind TEXT NOT NULL DEFAULT 'feature',
  order_index INTEGER NOT NULL DEFAULT 0,
  enabled INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  deleted_at TEXT DEFAULT NULL
);
CREATE INDEX idx_product_point_product ON product_point (product_id, deleted_at, order_index);

CREATE TABLE compliance_ignore (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL,
  target_kind TEXT NOT NULL,
  target_id INTEGER NOT NULL,
  field TEXT NOT NULL DEFAULT '',
  term TEXT NOT NULL,
  rule_id TEXT NOT NULL DEFAULT '',
  reason_code TEXT NOT NULL DEFAULT '',
  reason_text TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  deleted_at TEXT DEFAULT NULL
);
CREATE INDEX idx_compliance_ignore_project ON compliance_ignore (project_id, deleted_at);

CREATE TABLE ai_usage (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER DEFAULT NULL,
  shot_id INTEGER DEFAULT NULL,
  provider_id INTEGER NOT NULL,
  kind TEXT NOT NULL,
  units INTEGER NOT NULL DEFAULT 0,
  est_cost REAL DEFAULT NULL,
  status TEXT NOT NULL DEFAULT 'ok',
  note TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE INDEX idx_ai_usage_project ON ai_usage (project_id, created_at);
CREATE INDEX idx_ai_usage_provider ON ai_usage (provider_id, created_at);

CREATE TABLE film_variant (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL,
  chapter_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  params TEXT NOT NULL DEFAULT '{}',
  seed INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
  deleted_at TEXT DEFAULT NULL
);
CREATE INDEX idx_film_variant_chapter ON film_variant (chapter_id);
