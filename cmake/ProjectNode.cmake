# The Node.js and npm that build the page and run the tests that need Node:
# the project's own in .tools/node when scripts/project-node.sh put one there
# (the system's was older than the page needs), else the system's. Its npm
# puts its Node.js first on the PATH of the tools it starts. Sets
# QUARNELLE_NODE and QUARNELLE_NPM (NOTFOUND when there is none), and
# QUARNELLE_NODE_TEST_ENV, the environment under which a test that starts
# Node's tools itself finds the same Node.js first on its PATH.
set(quarnelle_project_node_dir ${PROJECT_SOURCE_DIR}/.tools/node/bin)
if(EXISTS ${quarnelle_project_node_dir}/node AND EXISTS ${quarnelle_project_node_dir}/npm)
  set(QUARNELLE_NODE ${quarnelle_project_node_dir}/node)
  set(QUARNELLE_NPM ${quarnelle_project_node_dir}/npm)
  set(QUARNELLE_NODE_TEST_ENV "PATH=${quarnelle_project_node_dir}:$ENV{PATH}")
  message(STATUS "Node.js: the project's own (${quarnelle_project_node_dir})")
else()
  find_program(QUARNELLE_NODE NAMES node nodejs)
  find_program(QUARNELLE_NPM npm)
  set(QUARNELLE_NODE_TEST_ENV)
endif()
