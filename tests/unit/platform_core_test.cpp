#include <gtest/gtest.h>

#include "nsComponentManager.h"
#include "nsIWeakReference.h"

namespace {

class Counted final : public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  static int sLive;
  Counted() { ++sLive; }

 private:
  ~Counted() override { --sLive; }
};
int Counted::sLive = 0;
NS_IMPL_ISUPPORTS(Counted, nsISupportsWeakReference)

TEST(WeakReference, ClearedWhenTheReferentGoes) {
  nsCOMPtr<nsISupportsWeakReference> object = new Counted;
  nsCOMPtr<nsIWeakReference> weak;
  ASSERT_EQ(NS_OK, object->GetWeakReference(getter_AddRefs(weak)));
  EXPECT_TRUE(do_QueryReferent<nsISupports>(weak));
  object = nullptr;
  EXPECT_EQ(0, Counted::sLive);
  nsresult rv = NS_OK;
  EXPECT_FALSE(do_QueryReferent<nsISupports>(weak, &rv));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, rv);
}

}  // namespace
