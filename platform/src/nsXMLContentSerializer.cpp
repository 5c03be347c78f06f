// Placeholder until the real component lands.
#include "nsPlatformComponents.h"

nsresult NS_NewXMLContentSerializer(nsISupports*, const nsIID&, void** aResult) {
  *aResult = nullptr;
  return NS_ERROR_NOT_IMPLEMENTED;
}
