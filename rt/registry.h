// Registry operations on a file-backed settings store: a Windows registry
// export (.reg) text file, per user under $XDG_CONFIG_HOME/kv9tm/settings.reg,
// or the file named by $KV9TM_SETTINGS. Written atomically with mode 0600.
#pragma once

#include <string>
#include <vector>

// Root keys.
enum { WT_KEY_HKCR = 0, WT_KEY_HKCU = 1, WT_KEY_HKLM = 2, WT_KEY_HKU = 3 };

// Error codes (negative results).
enum {
    WT_ERR_KEY_NOT_FOUND = -1,
    WT_ERR_VALUE_NOT_FOUND = -2,
    WT_ERR_WRONG_TYPE = -3,
    WT_ERR_BUFFER_TOO_SMALL = -4,
    WT_ERR_STORE_IO = -5,
    WT_ERR_BAD_ARGUMENT = -6,
};

// Reads a string value into buffer (NUL-terminated). realSize receives the
// size of the text with its NUL. 0 on success; a text that does not fit in
// bufferSize fails with WT_ERR_BUFFER_TOO_SMALL and leaves buffer empty.
int WT_RegReadString(int rootKey, const char* subkey, const char* valueName, unsigned char* buffer, unsigned bufferSize,
                     unsigned* realSize);
// Creates the key when missing and writes the value as a string.
int WT_RegWriteString(int rootKey, const char* subkey, const char* valueName, const char* text);
// Reads a double-word value. bigEndian 1 asks for the big-endian double-word
// type: a little-endian value is still delivered, with WT_ERR_WRONG_TYPE.
int WT_RegReadULong(int rootKey, const char* subkey, const char* valueName, unsigned long* value, int bigEndian);
// Writes a double-word; bigEndian 1 still stores the ordinary little-endian type.
int WT_RegWriteULong(int rootKey, const char* subkey, const char* valueName, unsigned long value, int bigEndian);
int WT_RegRemoveValue(int rootKey, const char* subkey, const char* valueName);

namespace rt {
// Path of the store file in use (resolved from the environment each call).
const char* registry_path();

// Values written together: queued here, then written by commit() in one
// rewrite of the store, under the lock that every writer of the store takes,
// so that another program sees all of them or none, a writer killed midway
// leaves the store as it was, and no concurrent writer's values are lost.
//
//   rt::RegistryBatch batch;
//   batch.write_string(WT_KEY_HKCU, key, "Port", "99");
//   batch.write_string(WT_KEY_HKCU, key, "IP", "127.0.0.1");
//   if (batch.commit() != 0) ...
class RegistryBatch {
  public:
    // Each queues one write as WT_RegWriteString / WT_RegWriteULong would do
    // it. What those refuse is refused here at once (WT_ERR_BAD_ARGUMENT),
    // and the batch's commit() then writes nothing and fails with it too.
    int write_string(int rootKey, const char* subkey, const char* valueName, const char* text);
    int write_ulong(int rootKey, const char* subkey, const char* valueName, unsigned long value);
    // Writes everything queued, or nothing: 0, or a WT_ERR code. The queue is
    // emptied either way. An empty batch writes nothing and gives 0.
    int commit();

    struct Change {
        std::string key;  // "HKEY_...\subkey"
        std::string name;
        bool is_text = true;
        std::string text;
        unsigned long number = 0;
    };

  private:
    std::vector<Change> changes_;
    int refused_ = 0;
};
}  // namespace rt
