#pragma once
// The run settings: from vetra_config.txt when the user keeps them, otherwise
// from a console dialogue whose answers are saved to vetra_config.txt.

#include <cstdint>

#include "input/free_form_reader.h"
#include "output/output_channel.h"
#include "store/run_settings.h"

namespace vetra {

// The channels the settings phase talks through.
struct SettingsChannels {
  int dir_fd;                  // the run directory
  OutputChannel& console;      // standard output
  FreeFormReader& answers;     // standard input
  OutputChannel& report;       // vetra.txt
  OutputChannel& diagnostics;  // standard error, for the warning of a failed save
};

// Whether vetra_config.txt exists in the run directory.
bool settings_file_exists(int dir_fd);

// Obtains the settings, or ends the run through the stop operation. With
// `keep_without_asking` the values of an existing settings file are kept as
// if the user had answered y: the keep question is not written and standard
// input is not read. `overrides` replace what the file or the dialogue
// gives, for this run only (a file kept is not written); complete ones are
// the settings, and no file is looked at.
RunSettings obtain_run_settings(SettingsChannels channels, bool keep_without_asking = false,
                                const SettingOverrides& overrides = {});

}  // namespace vetra
