-- wrk request for a bulk insert into /rest/v1/playground_scenarios (headers come from -H).
-- VARNEL_BENCH_PROJECT names the project; VARNEL_BENCH_BATCH the rows per request.
local project = os.getenv("VARNEL_BENCH_PROJECT")
local batch = tonumber(os.getenv("VARNEL_BENCH_BATCH") or "1000")
local rows = {}
for i = 1, batch do
  rows[i] = string.format('{"project_id":"%s","name":"load %d","inputs":{"rate":%d,"note":"bulk"}}',
                          project, i, i)
end
wrk.method = "POST"
wrk.body = "[" .. table.concat(rows, ",") .. "]"
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Prefer"] = "return=minimal"
