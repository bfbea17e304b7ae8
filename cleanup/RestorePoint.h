#pragma once
// The system restore point "sweepora Restore Point", made before anything
// is removed. What happens is logged and printed; a failure never stops the run.
namespace Sweepora {

void CreateRestorePoint();

} // namespace Sweepora
