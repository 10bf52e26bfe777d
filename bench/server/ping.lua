-- wrk request for POST /functions/v1/ping (headers come from -H).
wrk.method = "POST"
wrk.body = "{}"
wrk.headers["Content-Type"] = "application/json"
