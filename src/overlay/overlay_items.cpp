#include "overlay/overlay_items.h"

#include "core/text.h"

namespace norv {

bool NorvLiveOverlayItem::isRemoval() const {
  return !isStyle() && suggestions.size() == 1 && trimWhitespaceAndNewlines(suggestions[0]).empty();
}

}  // namespace norv
