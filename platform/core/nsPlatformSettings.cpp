#include "nsPlatformSettings.h"

#include <map>
#include <mutex>

namespace {

struct Settings {
  std::mutex lock;
  std::map<std::string, std::string, std::less<>> values;
};

Settings& TheSettings() {
  static Settings* settings = new Settings;
  return *settings;
}

}  // namespace

void NS_SetPlatformSetting(const char* aName, const std::string& aValue) {
  Settings& settings = TheSettings();
  std::lock_guard guard(settings.lock);
  settings.values[aName] = aValue;
}

std::string NS_GetPlatformSetting(const char* aName, const std::string& aDefault) {
  Settings& settings = TheSettings();
  std::lock_guard guard(settings.lock);
  auto found = settings.values.find(std::string_view(aName));
  return found == settings.values.end() ? aDefault : found->second;
}

void NS_ClearPlatformSetting(const char* aName) {
  Settings& settings = TheSettings();
  std::lock_guard guard(settings.lock);
  auto found = settings.values.find(std::string_view(aName));
  if (found != settings.values.end()) settings.values.erase(found);
}
