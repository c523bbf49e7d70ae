// One API request with Go's standard library, the baseline for tavro's: GET URL/v1/me with the
// headers tavro sends, the answer decoded as JSON.
package main

import (
	"encoding/json"
	"net/http"
	"os"
)

func main() {
	req, err := http.NewRequest("GET", os.Args[1]+"/v1/me", nil)
	if err != nil {
		os.Exit(2)
	}
	req.Header.Set("Authorization", "Bearer bench")
	req.Header.Set("Accept", "application/json")
	req.Header.Set("X-Ferro-Client", "cli")
	res, err := http.DefaultClient.Do(req)
	if err != nil {
		os.Exit(1)
	}
	defer res.Body.Close()
	var me map[string]any
	if json.NewDecoder(res.Body).Decode(&me) != nil || res.StatusCode != 200 {
		os.Exit(1)
	}
}
