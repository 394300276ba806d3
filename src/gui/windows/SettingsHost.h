#pragma once

class TQuelvoVM;

// What the settings window needs of the main window. SaveSettings and ReadSettings throw
// XmlFileError (or another std::exception) with a message for the user when the file cannot be
// written or read.
class SettingsHost {
public:
    virtual ~SettingsHost() = default;
    virtual void SaveSettings() = 0;
    virtual void ReadSettings() = 0;
    // Builds the list anew from the file as it was last saved, dropping every change made since;
    // with no file at all, the list is emptied. Throws as ReadSettings does.
    virtual void RevertToSavedSettings() = 0;
    virtual void setActiveVM(TQuelvoVM *entry) = 0;
    virtual bool monitorSwitchDown() const = 0;
};
