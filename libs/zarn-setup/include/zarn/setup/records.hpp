#pragma once

// Every record with which local setup answers the page: the install scope and
// outcomes, the setup diagnosis with its five verdicts, and the coding-agent
// plugin's action, stage and outcome. Each is declared once, beside the code
// that produces it.
#include <zarn/setup/claude.hpp>
#include <zarn/setup/cli.hpp>
#include <zarn/setup/install_record.hpp>
#include <zarn/setup/installer.hpp>
#include <zarn/setup/plugin.hpp>
