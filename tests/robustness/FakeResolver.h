#pragma once

// Name lookups of this test process under the test's control. The process's own getaddrinfo
// takes the place of the C library's (which it calls for every other name), so names under
// ".invalid" never reach a name server, whatever the machine is set up with:
//
//   <anything>.invalid                 fails at once, as a name that does not exist
//   <anything>.no-dns-answer.invalid   waits as for a name server that cannot be reached, then
//                                      fails as a temporary failure; the wait ends after
//                                      FakeResolver::SilentServerMs or at release()
//
// The lookups run on the HTTP library's resolver threads, so the waits block only those.
namespace FakeResolver {

constexpr int SilentServerMs = 8000;

// Names under ".invalid" looked up so far.
int lookups();
// Ends every wait at once (the name server finally answers "no").
void release();

}  // namespace FakeResolver
