#include "nsComponentManager.h"

#include <map>
#include <mutex>

#include "nsPlatformComponents.h"

namespace {

struct Entry {
  nsFactoryConstructor constructor = nullptr;
  // A fixed instance stands in for the constructor (tests' fakes).
  nsCOMPtr<nsISupports> fixed;
  // The shared service instance, made on first request.
  nsCOMPtr<nsISupports> service;
};

class Registry {
 public:
  static Registry& Get() {
    static Registry* registry = [] {
      auto* created = new Registry;
      sInstance = created;
      NS_RegisterPlatformComponents();
      return created;
    }();
    return *registry;
  }

  std::recursive_mutex mutex;
  std::map<std::string, Entry> byContract;
  std::map<std::string, Entry> byCID;

  static Registry* sInstance;
};

Registry* Registry::sInstance = nullptr;

// Registration happens from inside Registry::Get on the first call, so it
// must not call Get again.
Registry& Current() { return Registry::sInstance ? *Registry::sInstance : Registry::Get(); }

std::map<std::string, Entry>& Table(Registry& aRegistry, const char*) {
  return aRegistry.byContract;
}
std::map<std::string, Entry>& Table(Registry& aRegistry, const nsCID&) { return aRegistry.byCID; }
std::string Key(const char* aContractID) { return aContractID ? aContractID : ""; }
std::string Key(const nsCID& aCID) { return aCID.ToString(); }

template <class Id>
nsresult Create(const Id& aId, const nsIID& aIID, void** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  nsFactoryConstructor constructor = nullptr;
  nsCOMPtr<nsISupports> fixed;
  {
    Registry& registry = Current();
    std::lock_guard lock(registry.mutex);
    auto& table = Table(registry, aId);
    auto found = table.find(Key(aId));
    if (found == table.end()) return NS_ERROR_FACTORY_NOT_REGISTERED;
    constructor = found->second.constructor;
    fixed = found->second.fixed;
  }
  if (fixed) return fixed->QueryInterface(aIID, aResult);
  if (!constructor) return NS_ERROR_FACTORY_NOT_REGISTERED;
  return constructor(nullptr, aIID, aResult);
}

template <class Id>
nsresult Service(const Id& aId, const nsIID& aIID, void** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  Registry& registry = Current();
  std::lock_guard lock(registry.mutex);
  auto& table = Table(registry, aId);
  auto found = table.find(Key(aId));
  if (found == table.end()) return NS_ERROR_FACTORY_NOT_REGISTERED;
  Entry& entry = found->second;
  if (entry.fixed) return entry.fixed->QueryInterface(aIID, aResult);
  if (!entry.service) {
    if (!entry.constructor) return NS_ERROR_FACTORY_NOT_REGISTERED;
    nsresult rv =
        entry.constructor(nullptr, NS_GET_IID(nsISupports), getter_AddRefs(entry.service));
    if (NS_FAILED(rv)) return rv;
  }
  return entry.service->QueryInterface(aIID, aResult);
}

}  // namespace

nsresult NS_RegisterComponent(const nsCID& aCID, const char* aContractID,
                              nsFactoryConstructor aConstructor) {
  if (!aConstructor) return NS_ERROR_NULL_POINTER;
  Registry& registry = Current();
  std::lock_guard lock(registry.mutex);
  registry.byCID[Key(aCID)] = Entry{aConstructor, nullptr, nullptr};
  if (aContractID) registry.byContract[Key(aContractID)] = Entry{aConstructor, nullptr, nullptr};
  return NS_OK;
}

nsresult NS_CreateInstance(const char* aContractID, const nsIID& aIID, void** aResult) {
  return Create(aContractID, aIID, aResult);
}
nsresult NS_CreateInstance(const nsCID& aCID, const nsIID& aIID, void** aResult) {
  return Create(aCID, aIID, aResult);
}
nsresult NS_GetService(const char* aContractID, const nsIID& aIID, void** aResult) {
  return Service(aContractID, aIID, aResult);
}
nsresult NS_GetService(const nsCID& aCID, const nsIID& aIID, void** aResult) {
  return Service(aCID, aIID, aResult);
}

void NS_ShutdownServices() {
  Registry& registry = Current();
  std::lock_guard lock(registry.mutex);
  for (auto* table : {&registry.byContract, &registry.byCID}) {
    for (auto& [key, entry] : *table) entry.service = nullptr;
  }
}

struct nsComponentOverride::Saved {
  std::map<std::string, Entry>* table;
  std::string key;
  bool existed;
  Entry entry;
};

namespace {
template <class Id>
nsComponentOverride::Saved* Replace(const Id& aId, Entry aReplacement, bool aPresent) {
  Registry& registry = Current();
  std::lock_guard lock(registry.mutex);
  auto& table = Table(registry, aId);
  std::string key = Key(aId);
  auto found = table.find(key);
  auto* saved = new nsComponentOverride::Saved{&table, key, found != table.end(), {}};
  if (saved->existed) saved->entry = std::move(found->second);
  if (aPresent) {
    table[key] = std::move(aReplacement);
  } else if (saved->existed) {
    table.erase(key);
  }
  return saved;
}
}  // namespace

nsComponentOverride::nsComponentOverride(const char* aContractID, nsFactoryConstructor aConstructor)
    : mSaved(Replace(aContractID, Entry{aConstructor, nullptr, nullptr}, aConstructor)) {}
nsComponentOverride::nsComponentOverride(const nsCID& aCID, nsFactoryConstructor aConstructor)
    : mSaved(Replace(aCID, Entry{aConstructor, nullptr, nullptr}, aConstructor)) {}
nsComponentOverride::nsComponentOverride(const char* aContractID, nsISupports* aInstance)
    : mSaved(Replace(aContractID, Entry{nullptr, aInstance, nullptr}, aInstance)) {}
nsComponentOverride::nsComponentOverride(const nsCID& aCID, nsISupports* aInstance)
    : mSaved(Replace(aCID, Entry{nullptr, aInstance, nullptr}, aInstance)) {}

nsComponentOverride::~nsComponentOverride() {
  Entry removed;
  {
    Registry& registry = Current();
    std::lock_guard lock(registry.mutex);
    auto found = mSaved->table->find(mSaved->key);
    if (found != mSaved->table->end()) {
      removed = std::move(found->second);
      mSaved->table->erase(found);
    }
    if (mSaved->existed) (*mSaved->table)[mSaved->key] = std::move(mSaved->entry);
  }
  delete mSaved;
}
