/*
 * Takes each permission from a bucket in the participant's own record, /who and claims separately.
 */
#include "server/presence_pace.hpp"

bool may_answer_who(ClientRecord* asker, std::int64_t now_us)
{
    return bucket_take(&asker->who_pace, WHO_PACE, now_us);
}

bool may_tell_of_claim(ClientRecord* holder, std::int64_t now_us)
{
    return bucket_take(&holder->claim_pace, CLAIM_PACE, now_us);
}
