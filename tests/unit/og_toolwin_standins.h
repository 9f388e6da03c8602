// The least of the tool library a KWOitWindow needs to be made in a test:
// a notifier that keeps nothing and a scene that is a plain scene.
#pragma once

namespace kwo_test {

inline const char *const kToolLibraryStandIns = R"(
function kwoitnotifier::init
  return, 1
end
pro kwoitnotifier::add, o
end
pro kwoitnotifier::remove, o
end
pro kwoitnotifier__define
  s = {kwoitnotifier, n: 0L}
end
function kwoitgrscene::init, win, _extra=e
  return, self->KWOgrScene::init(_extra=e)
end
pro kwoitgrscene__define
  s = {kwoitgrscene, inherits KWOgrScene}
end
)";

}  // namespace kwo_test
