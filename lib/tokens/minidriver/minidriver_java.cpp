#include "lib/tokens/minidriver/minidriver_java.h"

#include "lib/core/allocation.h"
#include "lib/os/java/java_card_os.h"

namespace tul {

bool DetectMiniDriverJava(ISCardOS& os) {
    // The Java cards of other layouts have card OS classes of their own.
    return typeid(os) == typeid(JavaCardOS) && HasMiniDriverTables(os);
}

std::unique_ptr<SCardToken> CreateMiniDriverJava(ISCardOS& os) {
    return tulnew<MiniDriverJava>(os);
}

}  // namespace tul
