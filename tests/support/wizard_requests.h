#ifndef MORVANE_TEST_WIZARD_REQUESTS_H
#define MORVANE_TEST_WIZARD_REQUESTS_H

// The three file-name requests of the wizard as a host sees them, written out
// independently of the plugin's own table: the command in "Command", the
// dialog's title and filter, and the parameter that receives the chosen path.

namespace morvane_test {

struct WizardRequest {
  const char* command;
  const char* title;
  const char* filter;  // null: the value of "FileType"
  const char* nameParameter;
};

inline constexpr WizardRequest kWizardRequests[] = {
    {"GetFileName", "Please select the source file", nullptr, "Filename"},
    {"GetTargetFileName",
     "Please select the intra-session alignment target file for this source file",
     "Tessaro functional project (*.fmr)", "TargetFilename"},
    {"GetTextFileName", "Please select the text file with source filenames",
     "Text file with source filenames (*.txt)", "Filename"},
};

}  // namespace morvane_test

#endif
