// kxscene: loads a QML scene, drives it and grabs it (README.md).
#include "tools/scene/Scene.h"

int main(int argc, char** argv)
{
    return KxScene::RunTool(argc, argv);
}
