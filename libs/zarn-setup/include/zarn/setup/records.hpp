#pragma once

// The records with which local setup answers the page, gathered for the
// command catalogue and the page's bindings.
#include <zarn/setup/claude.hpp>
#include <zarn/setup/cli.hpp>
#include <zarn/setup/install_record.hpp>
#include <zarn/setup/installer.hpp>
#include <zarn/setup/plugin.hpp>
