// The binary's drawing code comes from a module loaded on first use (the binary exports what the
// module calls, so only the binary loads it; the process tests draw through it). Without the module,
// drawing says why, pictures are absent and text is measured with the fixed model.
#include <gtest/gtest.h>

#include "platform/linux/render_module.h"

namespace norv::testing {
namespace {

TEST(LinuxRenderModule, WithoutItsModuleDrawingSaysWhyAndTextIsMeasuredWithTheModel) {
  ScreenScene scene;
  scene.frame = {0, 0, 40, 30};
  RenderModule missing("/nonexistent/norv-render.so");
  for (int i = 0; i < 2; ++i) {
    auto drawn = missing.drawScreen(scene);
    ASSERT_TRUE(std::holds_alternative<std::string>(drawn));
    EXPECT_EQ(std::get<std::string>(drawn).rfind("renderer unavailable: ", 0), 0u) << std::get<std::string>(drawn);
  }
  EXPECT_FALSE(missing.renderTextLines(40, 30, {"text"}));
  EXPECT_FALSE(missing.renderWarmUpImage());
  auto metrics = RenderModule::deferredTextMetrics(missing);
  const Font font{20, FontWeight::Semibold};
  EXPECT_EQ(metrics->width(u"measured", font), ModelTextMetrics().width(u"measured", font));
  EXPECT_EQ(metrics->lineHeight(font), ModelTextMetrics().lineHeight(font));
  EXPECT_TRUE(metrics->shape(u"measured", font).empty());

  RenderModule notOurs("libm.so.6");
  auto drawn = notOurs.drawScreen(scene);
  ASSERT_TRUE(std::holds_alternative<std::string>(drawn));
  EXPECT_EQ(std::get<std::string>(drawn), "renderer unavailable: libm.so.6 has no norv_render_functions");
}

}  // namespace
}  // namespace norv::testing
